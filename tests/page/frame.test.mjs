// Frame messages and shell events: the message table, the source-and-origin
// check, malformed messages, the forwarding of the shell's events, the start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openLauncher, OTHER_ORIGIN, UP } from './lib/launcher.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const nativeCalls = async (l) => (await l.calls()).filter(([name]) => !['CheckServerHealth', 'GetAppVersion', 'CheckForUpdate'].includes(name));
const clearCalls = (l) => l.page.evaluate(() => { window.__fake.calls.length = 0; });

test('frame messages call the bound methods of the table; anything else is ignored', async () => {
  const l = await openLauncher(browser);
  await l.connect(0);
  const cases = [
    // message, IsAppFullscreen answer -> native calls
    [{ type: 'TOGGLE_FULLSCREEN' }, false, [['ToggleAppFullscreen']]],
    [{ type: 'TOGGLE_FULLSCREEN', forceExit: true }, false, [['IsAppFullscreen']]],
    [{ type: 'TOGGLE_FULLSCREEN', forceExit: 1 }, true, [['IsAppFullscreen'], ['ToggleAppFullscreen']]],
    [{ type: 'ENTER_MINI_MODE' }, false, [['EnterMiniMode', 'compact']]],
    [{ type: 'ENTER_MINI_MODE', mode: '' }, false, [['EnterMiniMode', 'compact']]],
    [{ type: 'ENTER_MINI_MODE', mode: 'playlist' }, false, [['EnterMiniMode', 'playlist']]],
    [{ type: 'ENTER_MINI_MODE', mode: { evil: 1 } }, false, [['EnterMiniMode', 'compact']]],
    [{ type: 'EXIT_MINI_MODE', extra: 'ignored' }, false, [['ExitMiniMode']]],
    [{ type: 'SET_MAXIMIZE_ENABLED' }, false, [['SetMaximizeEnabled', true]]],
    [{ type: 'SET_MAXIMIZE_ENABLED', enabled: 0 }, false, [['SetMaximizeEnabled', true]]],
    [{ type: 'SET_MAXIMIZE_ENABLED', enabled: false }, false, [['SetMaximizeEnabled', false]]],
    [{ type: 'CLOSE_APP' }, false, [['CloseApp']]],
    // Malformed messages: no call, no error, still connected.
    [null, false, []],
    ['ORBEL_PAGE_READY', false, []],
    [42, false, []],
    [['CLOSE_APP'], false, []],
    [{}, false, []],
    [{ type: 'UNKNOWN' }, false, []],
    [{ type: { toString: 'CLOSE_APP' } }, false, []],
    [{ type: 'toString' }, false, []],
    [{ type: '__proto__' }, false, []],
    [{ type: 'constructor' }, false, []],
  ];
  for (const [message, fullscreen, calls] of cases) {
    await l.reply('IsAppFullscreen', { value: fullscreen });
    await clearCalls(l);
    await l.post(message);
    assert.deepEqual(await nativeCalls(l), calls, JSON.stringify(message));
  }
  assert.equal((await l.state()).isConnected, true);
  assert.deepEqual(l.errors, []);

  // A rejected native call is logged, never thrown to the top.
  await l.reply('ToggleAppFullscreen', { error: 'no window' });
  await l.reply('EnterMiniMode', { error: 'no window' });
  await l.post({ type: 'TOGGLE_FULLSCREEN' });
  await l.post({ type: 'ENTER_MINI_MODE' });
  await l.settle();
  assert.deepEqual(l.errors, []);
  assert.equal((await l.state()).isConnected, true);
  await l.close();
});

test('the hosted application reports its server offline', async () => {
  const l = await openLauncher(browser);
  await l.connect(0);
  const cases = [
    [{ type: 'SERVER_OFFLINE', status: 503 }, 'HTTP 503'],
    [{ type: 'SERVER_OFFLINE' }, '서버 응답 없음'],
    [{ type: 'SERVER_OFFLINE', status: 0 }, '서버 응답 없음'],
    [{ type: 'SERVER_OFFLINE', status: '' }, '서버 응답 없음'],
    [{ type: 'HTTP_502', status: 502 }, 'HTTP 502'],
    [{ type: 'HTTP_502', status: '<b>504</b>' }, 'HTTP <b>504</b>'],
  ];
  for (const [message, badge] of cases) {
    await l.post(message);
    const card = await l.card();
    assert.deepEqual([card.badge, card.badgeClass, card.frameActive, card.frameSrc], [badge, 'status-badge error', false, 'about:blank'], JSON.stringify(message));
    assert.equal((await l.state()).isConnected, false);
    await l.runUntil(() => isConnected); // the countdown reconnects
  }
  await l.close();
});

test('ORBEL_PAGE_READY shows the frame before its load event', async () => {
  const l = await openLauncher(browser, { holdFrameLoad: true });
  await l.health(0, UP);
  await l.run(500);
  let frame;
  while (!(frame = l.appFrame())) await new Promise((r) => setTimeout(r, 20));
  await frame.waitForFunction(() => typeof window.send === 'function');
  assert.deepEqual(await l.state().then((s) => [s.isConnected, s.heartbeatRunning]), [false, false]);
  await l.post({ type: 'ORBEL_PAGE_READY' }, frame);
  assert.deepEqual(await l.state().then((s) => [s.isConnected, s.heartbeatRunning]), [true, true]);
  assert.equal((await l.card()).frameActive, true);
  await l.close();
});

test('the same message from another window or another origin changes nothing', async () => {
  const l = await openLauncher(browser);
  // Before anything is loaded into the frame, nothing passes.
  await l.post({ type: 'ORBEL_PAGE_READY' }, l.page.mainFrame());
  assert.equal((await l.state()).isConnected, false);

  await l.connect(0);
  const offline = { type: 'SERVER_OFFLINE', status: 503 };
  // A second frame on the endpoint's own origin.
  await l.page.evaluate((url) => new Promise((resolve) => {
    const other = document.createElement('iframe');
    other.id = 'intruder';
    other.onload = resolve;
    other.src = url;
    document.body.append(other);
  }), l.endpoints[0].url);
  const intruder = l.page.frames().find((f) => f.parentFrame() && f.name() === '' && f !== l.appFrame());
  await l.post(offline, intruder);
  // The launcher window itself.
  await l.post(offline, l.page.mainFrame());
  // The frame's window, navigated to another origin.
  await l.appFrame().evaluate((url) => { location.href = url; }, `${OTHER_ORIGIN}/elsewhere`);
  let stranger;
  while (!(stranger = l.page.frames().find((f) => f.url().startsWith(OTHER_ORIGIN)))) await new Promise((r) => setTimeout(r, 20));
  await stranger.waitForLoadState();
  await l.post(offline, stranger);
  await l.post({ type: 'CLOSE_APP' }, stranger);

  assert.deepEqual(await l.state().then((s) => [s.isConnected, s.countdownRunning]), [true, false]);
  assert.equal((await l.card()).frameActive, true);
  assert.deepEqual(await nativeCalls(l), []);
  await l.close();
});

test('shell events are forwarded into the frame', async () => {
  const l = await openLauncher(browser);
  // Before the frame holds the application, forwarding is harmless.
  await l.run(100);
  await l.page.evaluate(() => window.__fake.emit('RESTORE_MAIN_WINDOW'));
  await l.close();

  const c = await openLauncher(browser);
  await c.connect(0);
  await c.page.evaluate(() => {
    window.__fake.emit('ENTER_MINI_MODE_TRIGGERED', 'compact');
    window.__fake.emit('ENTER_MINI_MODE_TRIGGERED');
    window.__fake.emit('ENTER_MINI_MODE_TRIGGERED', 'portrait');
    window.__fake.emit('RESTORE_MAIN_WINDOW');
    window.__fake.emit('UPDATE_DOWNLOAD_PROGRESS', { received: 10, total: null, extra: 'dropped' });
    window.__fake.emit('UPDATE_DOWNLOAD_PROGRESS', { received: 'ten', total: 20 }); // malformed: not forwarded
    window.__fake.emit('UPDATE_DOWNLOAD_PROGRESS', { received: 20, total: 40 });
  });
  const frame = c.appFrame();
  await frame.waitForFunction(() => window.received.length === 6);
  assert.deepEqual(await frame.evaluate(() => window.received), [
    { type: 'ENTER_MINI_MODE', mode: 'compact' },
    { type: 'ENTER_MINI_MODE', mode: 'compact' },
    { type: 'ENTER_MINI_MODE', mode: 'portrait' },
    { type: 'EXIT_MINI_MODE' },
    { type: 'UPDATE_DOWNLOAD_PROGRESS', received: 10, total: null },
    { type: 'UPDATE_DOWNLOAD_PROGRESS', received: 20, total: 40 },
  ]);
  assert.deepEqual(c.errors, []);
  await c.close();
});

test('the page waits up to 800 ms for the bridge, then starts with its own fetches', async () => {
  const l = await openLauncher(browser, { noBridge: true });
  await l.run(700);
  assert.deepEqual(l.net.requests.slice(1), []);
  await l.run(100);
  await l.settle();
  assert.deepEqual(l.net.requests.slice(1).map((r) => [r.method, r.url]), [['HEAD', l.endpoints[0].url]]);
  await l.close();

  // Without the bridge CLOSE_APP closes the window, ENTER_MINI_MODE does nothing.
  const plain = await openLauncher(browser, { noBridge: true });
  for (const url of plain.endpoints.slice(0, 2).map((e) => new URL(e.url).origin)) plain.net.down.add(url);
  await plain.runUntil(() => isConnected);
  await plain.post({ type: 'ENTER_MINI_MODE' });
  await plain.post({ type: 'CLOSE_APP' });
  assert.equal(await plain.fake('closes'), 1);
  assert.deepEqual(plain.errors, []);
  await plain.close();

  // With the bridge but without the event subscription the page still starts.
  const noEvents = await openLauncher(browser, { noEvents: true });
  await noEvents.connect(2);
  assert.deepEqual(noEvents.errors, []);
  await noEvents.close();
});
