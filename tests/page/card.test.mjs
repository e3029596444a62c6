// The launcher card: its markup, its look in each display state, and setStatus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openLauncher, LAUNCHER_ORIGIN } from './lib/launcher.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

test('the page is one self-contained document with the card of the launcher', async () => {
  const l = await openLauncher(browser);
  const dom = await l.page.evaluate(() => {
    const card = document.getElementById('shellContainer');
    const frame = document.getElementById('orbelFrame');
    const img = document.querySelector('.logo-wrap > img.logo-icon-img');
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      viewport: document.querySelector('meta[name=viewport]').content,
      body: [...document.body.children].map((e) => `${e.tagName.toLowerCase()}#${e.id}.${e.className}`),
      scripts: document.scripts.length,
      external: document.querySelectorAll('link, script[src], img:not([src^="data:"])').length,
      frame: { allow: frame.getAttribute('allow'), title: frame.title, src: frame.getAttribute('src'), sandbox: frame.hasAttribute('sandbox') },
      logo: { src: img.src.slice(0, 26), alt: img.alt, width: img.offsetWidth },
      card: [...card.querySelectorAll('[id]')].map((e) => [e.id, e.className, e.childElementCount ? '' : e.textContent]),
      buttons: [...document.querySelectorAll('#errorActions > button')].map((b) => [b.className, b.firstElementChild.tagName, b.textContent]),
    };
  });
  assert.deepEqual([dom.lang, dom.charset, dom.title, dom.viewport], ['ko', 'UTF-8', 'Orbel', 'width=device-width, initial-scale=1.0']);
  assert.deepEqual(dom.body, ['div#.ambient-glow', 'iframe#orbelFrame.', 'div#shellContainer.container', 'script#.']);
  assert.equal(dom.scripts, 1);
  assert.equal(dom.external, 0);
  assert.deepEqual(dom.frame, {
    allow: 'autoplay; fullscreen; encrypted-media; picture-in-picture; clipboard-write; clipboard-read',
    title: 'Orbel Lounge', src: null, sandbox: false,
  });
  assert.deepEqual(dom.logo, { src: 'data:image/svg+xml;base64,', alt: 'Orbel', width: 76 });
  assert.deepEqual(dom.card, [
    ['statusBadge', 'status-badge', ''],
    ['spinner', 'spinner', ''],
    ['badgeText', '', '서버 상태 점검 중'],
    ['statusMsg', 'status-msg', '서버와의 안전한 연결을 확인하고 있습니다...'],
    ['countdownWrap', 'countdown-bar-wrap', ''],
    ['countdownFill', 'countdown-bar-fill', ''],
    ['progressWrap', 'progress-bar-wrap', ''],
    ['updateBox', 'update-box', ''],
    ['updateTitle', '', '🚀 새로운 버전 자동 업데이트'],
    ['updateNotes', '', ''],
    ['updateProgress', 'update-progress', ''],
    ['updateProgressFill', 'update-progress-fill', ''],
    ['updateProgressText', 'update-progress-text', ''],
    ['btnUpdate', 'btn-update', '지금 업데이트'],
    ['errorActions', 'error-actions', ''],
  ]);
  assert.deepEqual(dom.buttons, [
    ['btn btn-primary', 'SPAN', '🔄 지금 다시 시도'],
    ['btn btn-secondary', 'SPAN', '🌐 2순위 (보조 서버) 연결'],
    ['btn btn-secondary', 'SPAN', '💻 3순위 로컬 서버(127.0.0.1:5002) 연결'],
  ]);
  const card = await l.card();
  assert.deepEqual([card.countdown, card.progress, card.updateBox, card.actions, card.frameActive], ['none', 'block', 'none', 'none', false]);
  // Nothing but the document itself is fetched before the page starts connecting.
  assert.deepEqual(l.net.requests.map((r) => r.url), [`${LAUNCHER_ORIGIN}/index.html`]);
  await l.close();
});

test('setStatus shows the normal, error and success states; the error flag wins', async () => {
  const l = await openLauncher(browser);
  const states = [
    // flags: [isError, isSuccess] -> badge class, spinner, progress, countdown, actions, badge colour
    [[false, false], 'status-badge', 'block', 'block', 'none', 'none', 'rgb(56, 189, 248)'],
    [[true, false], 'status-badge error', 'none', 'none', 'block', 'flex', 'rgb(248, 113, 113)'],
    [[false, true], 'status-badge success', 'none', 'none', 'none', 'none', 'rgb(74, 222, 128)'],
    [[true, true], 'status-badge error', 'none', 'none', 'block', 'flex', 'rgb(248, 113, 113)'],
  ];
  for (const [[isError, isSuccess], badgeClass, spinner, progress, countdown, actions, colour] of states) {
    await l.page.evaluate(([e, s]) => setStatus('배지', '메시지', e, s), [isError, isSuccess]);
    const card = await l.card();
    const shown = await l.page.evaluate(() => {
      const badge = document.getElementById('statusBadge');
      for (const animation of badge.getAnimations()) animation.finish();
      return getComputedStyle(badge).color;
    });
    assert.deepEqual([card.badgeClass, card.spinner, card.progress, card.countdown, card.actions, shown],
      [badgeClass, spinner, progress, countdown, actions, colour], `flags ${isError}, ${isSuccess}`);
    assert.deepEqual([card.badge, card.msg, card.updateBox, card.frameActive], ['배지', '메시지', 'none', false]);
  }
  await l.close();
});

test('texts are shown as text: markup stays literal, a line feed breaks the line, the card keeps its height', async () => {
  const l = await openLauncher(browser);
  const heights = async (badge, msg) => l.page.evaluate(([b, m]) => {
    setStatus(b, m, true);
    return {
      badge: document.getElementById('badgeText').textContent,
      badgeChildren: document.getElementById('badgeText').children.length,
      msgChildren: document.getElementById('statusMsg').children.length,
      msgHeight: document.getElementById('statusMsg').getBoundingClientRect().height,
      cardHeight: document.getElementById('shellContainer').getBoundingClientRect().height,
    };
  }, [badge, msg]);
  const oneLine = await heights('<b>굵게</b>', '한 줄 메시지 <img src=x onerror="window.__hacked=1">');
  const twoLines = await heights('두 줄', '첫째 줄\n둘째 줄');
  assert.equal(oneLine.badge, '<b>굵게</b>');
  assert.deepEqual([oneLine.badgeChildren, oneLine.msgChildren], [0, 0]);
  assert.equal(await l.page.evaluate(() => window.__hacked), undefined);
  assert.ok(twoLines.msgHeight > 40, `two lines take two line heights (${twoLines.msgHeight})`);
  assert.equal(oneLine.cardHeight, twoLines.cardHeight);
  await l.close();
});

test('the frame layer alone decides whether the card takes clicks', async () => {
  const l = await openLauncher(browser);
  const topAtRetryButton = () => l.page.evaluate(() => {
    setStatus('x', 'y', true);
    const r = document.querySelector('#errorActions .btn-primary').getBoundingClientRect();
    return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).closest('button, iframe').tagName;
  });
  assert.equal(await topAtRetryButton(), 'BUTTON');
  await l.page.evaluate(() => document.getElementById('orbelFrame').classList.add('active'));
  assert.equal(await topAtRetryButton(), 'IFRAME');
  const look = await l.page.evaluate(() => {
    const frame = getComputedStyle(document.getElementById('orbelFrame'));
    const body = getComputedStyle(document.body);
    return [frame.zIndex, frame.position, frame.transition, body.backgroundColor, body.overflow];
  });
  assert.deepEqual(look, ['500', 'fixed', 'opacity 0.3s ease-in-out', 'rgb(6, 9, 17)', 'hidden']);
  await l.close();
});
