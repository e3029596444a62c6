// The update prompt: offer, no offer, failed check, the page's own request,
// the automatic start, the guarded double start, failures and bad answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openLauncher, UP } from './lib/launcher.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const DOWNLOAD = 'https://music.orbel.example/static/download/Orbel.exe';
const offer = (fields = {}) => ({
  value: { has_update: true, latest_version: '1.3.0', download_url: DOWNLOAD, release_notes: '첫째\n둘째', ...fields },
});

// Opens the launcher with endpoint 0 available and walks it through the probe.
async function probeWith(options) {
  const l = await openLauncher(browser, options);
  await l.health(0, UP);
  await l.run(100);
  return l;
}

test('an offer shows the prompt, keeps the frame empty and starts the update 300 ms later', async () => {
  const l = await probeWith({ replies: { CheckForUpdate: offer(), ApplyUpdate: { hold: true } } });
  let card = await l.card();
  assert.deepEqual([card.updateBox, card.updateTitle, card.updateNotes, card.badge, card.badgeClass, card.msg, card.spinner, card.progress], [
    'block', '🚀 새로운 버전 자동 업데이트 (1.3.0)', '첫째\n둘째', '새 버전 발견', 'status-badge',
    '최신 버전(1.3.0)을 백그라운드로 다운로드하여 교체합니다...', 'block', 'block']);
  assert.ok(await l.page.evaluate(() => document.getElementById('updateNotes').getBoundingClientRect().height > 30), 'notes keep their line break');
  await l.run(299);
  assert.deepEqual(await l.calls('ApplyUpdate'), []);
  await l.run(1);
  assert.deepEqual(await l.calls('ApplyUpdate'), [['ApplyUpdate', DOWNLOAD]]);
  card = await l.card();
  assert.deepEqual([card.button, card.buttonDisabled, card.badge, card.msg], [
    '다운로드 및 설치 중...', true, '업데이트 진행 중', '최신 바이너리를 다운로드하고 교체 준비 중입니다...']);
  await l.page.evaluate(() => window.__fake.settle('ApplyUpdate', { value: 'ok' }));
  await l.run(2000);
  card = await l.card();
  assert.deepEqual([card.msg, card.badge, card.buttonDisabled, card.frameSrc], [
    '업데이트가 적용되었습니다. 곧 앱이 자동으로 다시 시작됩니다.', '업데이트 진행 중', true, null]);
  await l.close();
});

test('no offer, a failed check or a malformed answer lets the connection go on to the frame', async () => {
  const cases = [
    // CheckForUpdate reply -> console has "OTA check error:"
    [{ value: { has_update: false, latest_version: '1.2.6' } }, false],
    [{ value: { has_update: 'true', download_url: DOWNLOAD } }, false],
    [{ value: null }, false],
    [{ value: [] }, false],
    [{ error: '서버 확인 실패: timeout' }, true],
  ];
  for (const [reply, logged] of cases) {
    const messages = [];
    const l = await openLauncher(browser, { replies: { CheckForUpdate: reply } });
    l.page.on('console', (m) => messages.push(m.text()));
    await l.health(0, UP);
    await l.run(100);
    const card = await l.card();
    assert.deepEqual([card.updateBox, card.badge], ['none', '연결 성공'], JSON.stringify(reply));
    assert.equal(messages.some((m) => m.startsWith('OTA check error:')), logged);
    // A rejected native check is not followed by the page's own request.
    assert.deepEqual(l.net.requestsTo('https://music.orbel.example/api/'), []);
    await l.run(400);
    assert.equal((await l.card()).frameSrc, l.endpoints[0].url);
    await l.close();
  }
});

test('without the native check the page asks the service itself with the percent-encoded version', async () => {
  const l = await openLauncher(browser, {
    without: ['CheckForUpdate'], replies: { GetAppVersion: { value: '1.2.6 beta/7&x' } },
  });
  await l.health(0, UP);
  await l.run(100);
  await l.run(1450);
  assert.deepEqual(l.net.requestsTo('https://music.orbel.example/api/'), [], 'it waits 1.5 s for the bridge first');
  l.net.update.set('https://music.orbel.example', { has_update: true, latest_version: '2.0.0', download_url: '/static/download/Orbel.exe' });
  await l.runUntil(() => document.getElementById('updateBox').style.display === 'block', { step: 50 });
  assert.deepEqual(l.net.requestsTo('https://music.orbel.example/api/').map((r) => [r.method, r.url]), [[
    'GET', 'https://music.orbel.example/api/update/check?platform=desktop&app=music&current_version=1.2.6%20beta%2F7%26x']]);
  assert.equal((await l.card()).updateTitle, '🚀 새로운 버전 자동 업데이트 (2.0.0)');
  assert.equal((await l.card()).updateNotes, '실행 파일 최신 빌드 자동 교체');
  await l.run(300);
  assert.deepEqual(await l.calls('ApplyUpdate'), [['ApplyUpdate', '/static/download/Orbel.exe']]);
  await l.close();

  // With no bridge at all: version 1.0.0, and the engine downloads the file.
  const plain = await openLauncher(browser, { noBridge: true });
  plain.net.update.set('https://music.orbel.example', { has_update: true, latest_version: '2.0.0', download_url: '/static/download/Orbel.exe' });
  // The page navigates away to the download: the clock stops with it.
  for (let i = 0; i < 300 && !plain.net.requestsTo(DOWNLOAD).length; i += 1) {
    await plain.run(100).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  assert.deepEqual(plain.net.requestsTo(DOWNLOAD).map((r) => r.method), ['GET']);
  assert.deepEqual(plain.net.requestsTo('https://music.orbel.example/api/').map((r) => r.url), [
    'https://music.orbel.example/api/update/check?platform=desktop&app=music&current_version=1.0.0']);
  await plain.close();
});

test('a click before the automatic start starts the update once', async () => {
  const l = await probeWith({ replies: { CheckForUpdate: offer(), ApplyUpdate: { hold: true } } });
  await l.run(100);
  await l.page.click('#btnUpdate', { force: true });
  await l.run(500);
  await l.page.click('#btnUpdate', { force: true });
  assert.deepEqual(await l.calls('ApplyUpdate'), [['ApplyUpdate', DOWNLOAD]]);
  // A later check finding the same offer while the update runs starts nothing either.
  await l.page.evaluate(() => { isChecking = false; smartConnect(); });
  await l.run(1000);
  assert.equal((await l.calls('ApplyUpdate')).length, 1);
  await l.close();
});

test('a failed update shows the error state without a countdown and retries the same URL', async () => {
  const l = await probeWith({ replies: { CheckForUpdate: offer(), ApplyUpdate: { error: '다운로드 실패 (HTTP 404)' } } });
  await l.run(300);
  const card = await l.card();
  assert.deepEqual(await l.fake('alerts'), ['업데이트 실패: 다운로드 실패 (HTTP 404)']);
  assert.deepEqual([card.button, card.buttonDisabled, card.badge, card.badgeClass, card.msg, card.actions, card.updateBox], [
    '다시 시도', false, '업데이트 오류', 'status-badge error', '업데이트 도중 오류가 발생했습니다: 다운로드 실패 (HTTP 404)', 'flex', 'block']);
  assert.equal((await l.state()).countdownRunning, false);
  await l.run(10000);
  assert.equal((await l.calls('CheckServerHealth')).length, 1, 'no automatic attempt follows');

  await l.reply('ApplyUpdate', { hold: true });
  await l.page.click('#btnUpdate');
  assert.deepEqual((await l.calls('ApplyUpdate')).map((c) => c[1]), [DOWNLOAD, DOWNLOAD]);
  assert.equal((await l.calls('CheckForUpdate')).length, 1);
  await l.close();

  // UpdateAndRestart stands in for a missing ApplyUpdate.
  const alt = await probeWith({ without: ['ApplyUpdate'], replies: { CheckForUpdate: offer() } });
  await alt.run(300);
  assert.deepEqual(await alt.calls('UpdateAndRestart'), [['UpdateAndRestart', DOWNLOAD]]);
  await alt.close();
});

test('bad answers: markup and huge notes stay text, a download URL that is not a text starts nothing', async () => {
  const huge = `<img src=x onerror="window.__hacked=1">${'가'.repeat(1_000_000)}`;
  const l = await probeWith({ replies: { CheckForUpdate: offer({ release_notes: huge, latest_version: '<i>9</i>', download_url: { href: DOWNLOAD } }) } });
  await l.run(1000);
  const view = await l.page.evaluate(() => {
    const notes = document.getElementById('updateNotes');
    const button = document.getElementById('btnUpdate').getBoundingClientRect();
    return { children: notes.children.length, length: notes.textContent.length, buttonOnScreen: button.bottom <= innerHeight, hacked: window.__hacked };
  });
  assert.deepEqual(view, { children: 0, length: 4001, buttonOnScreen: true, hacked: undefined });
  assert.equal((await l.card()).updateTitle, '🚀 새로운 버전 자동 업데이트 (<i>9</i>)');
  await l.page.click('#btnUpdate');
  assert.deepEqual(await l.calls('ApplyUpdate'), []);
  assert.deepEqual([(await l.card()).badge, (await l.card()).frameSrc, (await l.card()).actions], ['새 버전 발견', null, 'none']);
  assert.deepEqual(l.errors, []);
  await l.close();

  // Without the bridge only web addresses are followed.
  const plain = await probeWith({ without: ['ApplyUpdate', 'UpdateAndRestart'], replies: { CheckForUpdate: offer({ download_url: 'javascript:window.__hacked=1' }) } });
  await plain.run(300);
  assert.equal((await plain.card()).badge, '업데이트 오류');
  assert.equal(await plain.page.evaluate(() => window.__hacked), undefined);
  await plain.close();
});

// The download's progress in the update box, from the shell's progress event.
function progressView(l) {
  return l.page.evaluate(() => {
    const box = document.getElementById('updateProgress');
    return {
      shown: getComputedStyle(box).display,
      moving: box.classList.contains('indeterminate'),
      fill: document.getElementById('updateProgressFill').style.width,
      now: box.getAttribute('aria-valuenow'),
      text: document.getElementById('updateProgressText').textContent,
    };
  });
}

test('the download shows a determinate bar with percent and size when the total is known, a moving one otherwise', async () => {
  const l = await probeWith({ replies: { CheckForUpdate: offer(), ApplyUpdate: { hold: true } } });
  assert.equal((await progressView(l)).shown, 'none');
  await l.run(300);
  const emit = (data) => l.page.evaluate((d) => window.__fake.emit('UPDATE_DOWNLOAD_PROGRESS', d), data);
  const MB = 1024 * 1024;

  await emit({ received: 0, total: 2 * MB });
  assert.deepEqual(await progressView(l), { shown: 'block', moving: false, fill: '0%', now: '0', text: '0% · 0 KB / 2.0 MB' });
  await emit({ received: MB + 1, total: 2 * MB });
  assert.deepEqual(await progressView(l), { shown: 'block', moving: false, fill: '50%', now: '50', text: '50% · 1.0 MB / 2.0 MB' });
  // Malformed data changes nothing.
  for (const bad of [null, 'x', { received: -1, total: 5 }, { received: 5, total: '9' }, { received: 5, total: 0 }, { total: 5 }]) await emit(bad);
  assert.equal((await progressView(l)).fill, '50%');

  await emit({ received: 3 * MB, total: null });
  assert.deepEqual(await progressView(l), { shown: 'block', moving: true, fill: '', now: null, text: '3.0 MB 받는 중' });

  // A failure hides the bar again; the retry starts from nothing.
  await l.page.evaluate(() => window.__fake.settle('ApplyUpdate', { error: '파일 저장 실패: no data arrived for 30 s' }));
  await l.run(10);
  assert.equal((await progressView(l)).shown, 'none');
  assert.equal((await l.card()).button, '다시 시도');

  // Retried and finished: the bar ends full.
  await l.page.evaluate(() => document.getElementById('btnUpdate').click());
  await emit({ received: 5 * MB, total: 8 * MB });
  assert.equal((await progressView(l)).text, '62% · 5.0 MB / 8.0 MB');
  await l.page.evaluate(() => window.__fake.settle('ApplyUpdate', { value: '업데이트가 시작됩니다. 잠시 후 재실행됩니다.' }));
  await l.run(10);
  assert.deepEqual(await progressView(l).then((v) => [v.shown, v.fill, v.now]), ['block', '100%', '100']);
  assert.deepEqual(l.errors, []);
  await l.close();
});
