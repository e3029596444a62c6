// The connection manager: order of the endpoints, the fallback probe, the frame
// load, the heartbeat, the offline card with its countdown, recovery and keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openLauncher, UP, DOWN } from './lib/launcher.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const OFFLINE_MSG = (s) => `현재 Orbel 서버가 일시적으로 점검 중이거나 응답하지 않습니다.\n${s}초 후 자동으로 다시 연결을 시도합니다.`;
const probed = async (l) => (await l.calls('CheckServerHealth')).map(([, url]) => l.endpoints.findIndex((e) => e.url === url));

test('endpoints are probed in order and the first available one is entered 400 ms later', async () => {
  const cases = [
    // replies of endpoints 0, 1, 2 -> probed, active endpoint (null: offline)
    [[UP, UP, UP], [0], 0],
    [[DOWN, UP, UP], [0, 1], 1],
    [[DOWN, DOWN, UP], [0, 1, 2], 2],
    [[DOWN, DOWN, DOWN], [0, 1, 2], null],
    // Records with missing or odd keys are not available.
    [[{ value: {} }, { value: null }, { value: { available: 'true' } }], [0, 1, 2], null],
    [[{ value: { available: 1 } }, { value: 'ok' }, { value: { available: true } }], [0, 1, 2], 2],
  ];
  for (const [replies, order, active] of cases) {
    const l = await openLauncher(browser);
    for (const [i, reply] of replies.entries()) await l.health(i, reply);
    await l.run(100);
    assert.deepEqual(await probed(l), order);
    const card = await l.card();
    if (active === null) {
      assert.deepEqual([card.badge, card.badgeClass, card.msg, card.frameSrc], ['서버 점검 중 (HTTP 502)', 'status-badge error', OFFLINE_MSG(5), 'about:blank']);
      assert.equal((await l.state()).countdownRunning, true);
    } else {
      const name = l.endpoints[active].name;
      assert.deepEqual([card.badge, card.badgeClass, card.msg], ['연결 성공', 'status-badge success', `${name} 연결 완료! Orbel 라운지로 입장합니다...`]);
      assert.deepEqual(await l.state().then((s) => [s.activeIndex, s.isChecking, s.isConnected]), [active, false, false]);
      await l.run(399);
      assert.equal((await l.card()).frameSrc, null);
      await l.run(1);
      assert.equal((await l.card()).frameSrc, l.endpoints[active].url);
      await l.page.waitForFunction(() => isConnected);
      assert.equal((await l.card()).frameActive, true);
    }
    assert.deepEqual(l.errors, []);
    await l.close();
  }
});

test('without the bridge, or when the native probe rejects, the page probes by a HEAD fetch', async () => {
  const l = await openLauncher(browser, { noBridge: true });
  const [a, b, c] = l.endpoints.map((e) => new URL(e.url).origin);
  l.net.down.add(a);
  l.net.status.set(b, 503);
  const records = await l.page.evaluate((urls) => Promise.all(urls.map((u) => checkServerHealth(u))), l.endpoints.map((e) => e.url));
  assert.deepEqual(records, [
    { url: l.endpoints[0].url, available: false, status_code: 0, error: '서버 연결 불가' },
    { url: l.endpoints[1].url, available: false, status_code: 503, error: 'HTTP 503' },
    { url: l.endpoints[2].url, available: true, status_code: 200, error: '' },
  ]);
  assert.deepEqual(l.net.requests.slice(1).map((r) => [r.method, new URL(r.url).origin]), [['HEAD', a], ['HEAD', b], ['HEAD', c]]);
  await l.close();

  const native = await openLauncher(browser, { replies: { CheckServerHealth: { error: 'bridge broke' } } });
  const messages = [];
  native.page.on('console', (m) => messages.push(m.text()));
  const record = await native.page.evaluate((u) => checkServerHealth(u), native.endpoints[2].url);
  assert.deepEqual(record, { url: native.endpoints[2].url, available: true, status_code: 200, error: '' });
  assert.ok(messages.some((m) => m.startsWith('[Orbel]') && m.includes('bridge broke')), messages.join('\n'));
  await native.close();
});

test('the heartbeat probes the active endpoint every 8 s and goes offline when it stops answering', async () => {
  const cases = [
    // the failing record's error -> badge
    ['', '서버 응답 없음 (HTTP 502)'],
    ['HTTP 503 Service Unavailable (서버 점검 중)', 'HTTP 503 Service Unavailable (서버 점검 중)'],
  ];
  for (const [error, badge] of cases) {
    const l = await openLauncher(browser);
    await l.connect(1);
    const before = (await probed(l)).length;
    await l.run(7999);
    assert.equal((await probed(l)).length, before);
    await l.run(1);
    assert.deepEqual((await probed(l)).slice(before), [1]);
    await l.run(8000);
    assert.deepEqual((await probed(l)).slice(before), [1, 1], 'the heartbeat stays on the endpoint it connected to');

    await l.health(0, UP);
    await l.health(1, { value: { available: false, status_code: 0, error } });
    await l.run(8000);
    const card = await l.card();
    assert.deepEqual([card.badge, card.badgeClass, card.frameActive, card.frameSrc, card.actions, card.countdown],
      [badge, 'status-badge error', false, 'about:blank', 'flex', 'block']);
    // The blank page's load is no connection.
    await l.page.waitForFunction(() => document.getElementById('orbelFrame').contentWindow.location.href === 'about:blank');
    await l.settle();
    assert.deepEqual(await l.state().then((s) => [s.isConnected, s.heartbeatRunning, s.countdownRunning]), [false, false, true]);
    await l.close();
  }
});

test('the offline countdown empties over five seconds, then probes all endpoints from the first', async () => {
  const l = await openLauncher(browser);
  await l.run(100);
  const seen = [];
  for (let s = 4; s >= 1; s -= 1) {
    await l.run(1000);
    const card = await l.card();
    seen.push([card.msg, card.fill, card.badge]);
  }
  assert.deepEqual(seen, [4, 3, 2, 1].map((s) => [OFFLINE_MSG(s), `${s * 20}%`, '서버 점검 중 (HTTP 502)']));
  await l.health(0, UP);
  await l.run(1000);
  assert.deepEqual(await probed(l), [0, 1, 2, 0]);
  assert.deepEqual([(await l.card()).badge, (await l.card()).countdown, (await l.state()).countdownRunning], ['연결 성공', 'none', false]);
  await l.close();
});

test('recovery buttons: retry probes all three, the others one endpoint alone', async () => {
  const l = await openLauncher(browser);
  await l.run(100);
  const click = (label) => l.page.getByRole('button', { name: label }).click();

  await click('2순위 (보조 서버) 연결');
  assert.deepEqual((await probed(l)).slice(3), [1]);
  assert.equal((await l.card()).badge, '서버 점검 중 (HTTP 502)');
  await l.run(5000); // the automatic attempt starts with the first endpoint again
  assert.deepEqual((await probed(l)).slice(4), [0, 1, 2]);

  await click('지금 다시 시도');
  assert.deepEqual((await probed(l)).slice(7), [0, 1, 2]);

  await l.health(2, UP);
  await click('3순위 로컬 서버(127.0.0.1:5002) 연결');
  assert.deepEqual((await probed(l)).slice(10), [2]);
  assert.deepEqual([(await l.state()).activeIndex, (await l.card()).badge], [2, '연결 성공']);
  await l.close();
});

test('reload keys check before they reload, and never start a second check', async () => {
  // While a check is under way the keys start nothing.
  const l = await openLauncher(browser, { replies: { CheckServerHealth: { hold: true } } });
  await l.run(100);
  await l.page.keyboard.press('F5');
  await l.page.keyboard.press('Control+r');
  assert.equal((await l.calls('CheckServerHealth')).length, 1);
  await l.page.evaluate(() => window.__fake.settle('CheckServerHealth', { value: { available: false, error: '' } }));
  await l.close();

  // Offline: each key starts a check at once; Escape asks to close the window.
  const off = await openLauncher(browser);
  await off.run(100);
  for (const key of ['F5', 'Control+r', 'Control+Shift+R', 'Meta+r']) {
    const before = (await probed(off)).length;
    await off.page.keyboard.press(key);
    await off.settle();
    assert.deepEqual((await probed(off)).slice(before), [0, 1, 2], key);
  }
  await off.page.keyboard.press('Escape');
  assert.equal(await off.fake('closes'), 1);
  await off.close();

  // Connected: a healthy probe reloads the application at its start URL, an
  // unhealthy one goes offline; Escape does nothing.
  const on = await openLauncher(browser);
  await on.connect(0);
  const loads = () => on.net.requestsTo(on.endpoints[0].url).length;
  const before = loads();
  await on.page.keyboard.press('F5');
  await on.page.waitForFunction(() => true);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(loads(), before + 1);
  assert.deepEqual((await probed(on)).slice(-1), [0]);
  await on.page.keyboard.press('Escape');
  assert.equal(await on.fake('closes'), 0);
  await on.health(0, { value: { available: false, status_code: 502, error: '' } });
  await on.page.keyboard.press('F5');
  await on.settle();
  assert.equal((await on.card()).badge, 'HTTP 502 Bad Gateway (서버 점검 중)');
  await on.close();
});

test('a probe answered after the page went offline changes nothing', async () => {
  const l = await openLauncher(browser);
  await l.connect(0);
  await l.reply('CheckServerHealth', { hold: true });
  await l.run(8000); // the heartbeat's probe is now pending
  await l.post({ type: 'SERVER_OFFLINE', status: 503 });
  assert.equal((await l.card()).badge, 'HTTP 503');
  await l.run(2000);
  await l.page.evaluate(() => window.__fake.settle('CheckServerHealth', { value: { available: false, error: '늦은 답' } }));
  await l.settle();
  const card = await l.card();
  assert.deepEqual([card.badge, card.msg], ['HTTP 503', OFFLINE_MSG(3)]);
  await l.close();
});
