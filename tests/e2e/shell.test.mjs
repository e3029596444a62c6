// The Linux shell end to end: window, bridge, origins, single instance, quit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startClient, visibleWindows, screenshot, sleep, waitFor } from './lib/desktop.mjs';

const client = process.env.ORBEL_DRIVER_CLIENT;
const artifacts = process.env.ORBEL_ARTIFACTS || 'artifacts';
let desk;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  desk = await startDesktop({ display: [140, 149] });
});
after(async () => desk && (await desk.stop()));

const App = 'window.bridge.main.App';

test('the window appears only after the page has loaded, centred at 1400x900, never below 300x200', async () => {
  const c = await startClient(desk, { binary: client, driverOptions: { slowLoadMs: 1500 } });
  try {
    // The page's load waited 1.5 s for an image; the window stayed hidden meanwhile.
    assert.ok(c.server.state.slowRequestedAt, 'the page asked for the slow image');
    assert.ok(c.shownAt - c.server.state.slowRequestedAt >= 1400, `shown ${c.shownAt - c.server.state.slowRequestedAt} ms after the page started loading`);
    const g = await c.geometry();
    assert.deepEqual([g.width, g.height], [1400, 900]);
    // Centred on the 1920x1080 screen, counting the window manager's frame
    // (known only once the window is mapped, so the shell re-centres then).
    const centred = (g) => {
      const outerW = g.width + g.frame.left + g.frame.right;
      const outerH = g.height + g.frame.top + g.frame.bottom;
      return Math.abs(g.x - g.frame.left - (1920 - outerW) / 2) <= 2 && Math.abs(g.y - g.frame.top - (1080 - outerH) / 2) <= 2;
    };
    await waitFor('the window centred', async () => centred(await c.geometry()), { timeout: 2000 }).catch(async (e) => {
      e.message += ` geometry ${JSON.stringify(await c.geometry())}`;
      throw e;
    });
    assert.equal(c.server.hello.origin, 'app://orbel');
    assert.equal(c.server.hello.bridge, 'object');
    await screenshot(desk, join(artifacts, 'shell-window.png'));

    // Neither the user nor the page can make it smaller than the minimum.
    await desk.x('xdotool', ['windowsize', c.windowId, '100', '100']);
    await sleep(300);
    let small = await c.geometry();
    assert.deepEqual([small.width, small.height], [300, 200]);
    await c.eval(`await ${App}.SetWindowSize(1000, 700);`);
    await waitFor('resize', async () => (await c.geometry()).width === 1000);
    await c.eval(`await ${App}.SetWindowSize(100, 100);`);
    await waitFor('clamped resize', async () => (await c.geometry()).width === 300);
    small = await c.geometry();
    assert.deepEqual([small.width, small.height], [300, 200]);
  } finally {
    await c.stop();
  }
});

test('calls through the real bridge resolve and reject as the page expects', async () => {
  const c = await startClient(desk, { binary: client });
  try {
    const methods = await c.eval(`return Object.keys(${App}).sort();`);
    assert.ok(methods.includes('Greet') && methods.includes('CheckServerHealth'));
    assert.ok(!methods.includes('BeforeClose') && !methods.includes('startup'));

    const outcomes = await c.eval(`
      const settle = (p) => p.then((value) => ({ value }), (e) => ({ error: e.message, isError: e instanceof Error }));
      const pending = ${App}.Greet('Orbel');
      return {
        promise: pending instanceof Promise,
        greet: await settle(pending),
        empty: await settle(${App}.Greet('')),
        format: await settle(${App}.Greet('%d%s')),
        undefinedArg: await settle(${App}.Greet(undefined)),
        noArg: await settle(${App}.EnterMiniMode()),
        tooMany: await settle(${App}.IsMiniMode(1)),
        wrongType: await settle(${App}.SetWindowSize('1', 2)),
        fraction: await settle(${App}.SetWindowSize(1.5, 2)),
        bigint: await settle(${App}.SetWindowSize(2 ** 64, 2)),
        miniMode: await settle(${App}.IsMiniMode()),
        fullscreen: await settle(${App}.IsAppFullscreen()),
        version: await settle(${App}.GetAppVersion()),
        versionCode: await settle(${App}.GetCurrentAppVersionCode()),
        nothing: await settle(${App}.SetWindowSize(1400, 900)),
        huge: await settle(${App}.Greet('x'.repeat(4 * 1024 * 1024))).then((r) => ({ length: r.value && r.value.length })),
      };`);
    assert.deepEqual(outcomes, {
      promise: true,
      greet: { value: "Hello Orbel, It's show time!" },
      empty: { value: "Hello , It's show time!" },
      format: { value: "Hello %d%s, It's show time!" },
      undefinedArg: { value: "Hello , It's show time!" },
      noArg: { error: 'main.App.EnterMiniMode: takes 1 argument, got 0', isError: true },
      tooMany: { error: 'main.App.IsMiniMode: takes 0 arguments, got 1', isError: true },
      wrongType: { error: 'main.App.SetWindowSize: argument 1: expected an integer, got a string', isError: true },
      fraction: { error: 'main.App.SetWindowSize: argument 1: expected an integer, got the number 1.5', isError: true },
      bigint: { error: 'main.App.SetWindowSize: argument 1: number 1.8446744073709552e+19 is out of the 64-bit integer range', isError: true },
      miniMode: { value: false },
      fullscreen: { value: false },
      // Read from the client's own file, which carries the build's version record.
      version: { value: '1.2.6' },
      versionCode: { value: 126 },
      nothing: { value: null },
      huge: { length: 4 * 1024 * 1024 + 23 },
    });

    // A message that is not a call, or carries no token, reaches no method and gets no answer.
    await c.eval(`
      const h = window.webkit.messageHandlers.orbel;
      h.postMessage('not json');
      h.postMessage(JSON.stringify({ id: 1, method: 'CloseApp', args: [] }));
      h.postMessage(JSON.stringify({ token: 'guess', id: 2, method: 'CloseApp', args: [] }));
      h.postMessage(42);`);
    await sleep(500);
    assert.equal(c.exited, false);
    assert.match(c.stderr(), /dropped a bridge message: missing or wrong token/);
    assert.equal(await c.eval(`return await ${App}.Greet('still here');`), "Hello still here, It's show time!");

    // Calls overlap: a slow probe does not hold back a quick one made after it.
    const order = await c.eval(`
      const done = [];
      const slow = ${App}.CheckServerHealth('http://127.0.0.1:47811/delay?ms=1000').then(() => done.push('slow'));
      const quick = ${App}.Greet('quick').then(() => done.push('quick'));
      await Promise.all([slow, quick]);
      return done;`);
    assert.deepEqual(order, ['quick', 'slow']);
  } finally {
    await c.stop();
  }
});

test('documents from other origins cannot call, neither from a frame nor as the top-level document', async () => {
  const foreignScript = (where) => `
    <script>
    const report = (r) => fetch('http://127.0.0.1:47811/report', { method: 'POST', body: JSON.stringify({ where: '${where}', ...r }) });
    const r = { bridge: typeof window.bridge, handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orbel) };
    try { r.parentBridge = typeof window.parent.bridge; } catch (e) { r.parentBridge = e.name; }
    try {
      for (const token of ['', 'guess', '0'.repeat(64)])
        window.webkit.messageHandlers.orbel.postMessage(JSON.stringify({ token, id: 1, method: 'CloseApp', args: [] }));
      window.webkit.messageHandlers.orbel.postMessage(JSON.stringify({ token: 'guess', command: 'close' }));
      r.posted = true;
    } catch (e) { r.posted = e.name; }
    report(r);
    </script>`;
  const pages = { '/frame.html': foreignScript('frame'), '/top.html': foreignScript('top') };
  const c = await startClient(desk, { binary: client, driverOptions: { pages } });
  try {
    await c.eval(`
      const f = document.createElement('iframe');
      f.src = '${c.server.foreignOrigin}/frame.html';
      document.body.appendChild(f);`);
    const frame = await waitFor('the frame report', () => c.server.reports.find((r) => r.where === 'frame'));
    assert.equal(frame.bridge, 'undefined');
    assert.equal(frame.parentBridge, 'SecurityError');
    await sleep(500);
    assert.equal(c.exited, false, 'a foreign frame closed the client');
    assert.match(c.stderr(), /dropped a bridge message: missing or wrong token/);

    // The top-level document cannot go to a foreign origin: the navigation is
    // refused, the page stays and keeps its bridge.
    await c.eval(`setTimeout(() => { location.href = '${c.server.foreignOrigin}/top.html'; }, 10);`);
    await waitFor('the refusal', () => /refused a top-level navigation to 'http:\/\/127\.0\.0\.2:47811\/top\.html'/.test(c.stderr()));
    await sleep(500);
    assert.equal(c.server.reports.find((r) => r.where === 'top'), undefined, 'the foreign document ran');
    assert.equal(await c.eval(`return await ${App}.Greet('still ours');`), "Hello still ours, It's show time!");
    assert.equal(c.exited, false);
  } finally {
    await c.stop();
  }
});

test('a second launch hands over and exits 0 without a window; a crashed instance blocks nothing', async () => {
  const first = await startClient(desk, { binary: client });
  try {
    // Outside mini mode a minimise becomes the mini window; in it, it stays a minimise.
    await first.eval(`await ${App}.EnterMiniMode("compact");`);
    await desk.x('xdotool', ['windowminimize', first.windowId]);
    await waitFor('minimised', async () => (await visibleWindows(desk)).length === 0);
    const second = spawn(client, ['--some', 'argument'], { env: desk.env, stdio: 'ignore' });
    const [code] = await new Promise((r) => second.once('exit', (...a) => r(a)));
    assert.equal(code, 0);
    // The first window comes back; there is still exactly one.
    await waitFor('the first window restored', async () => (await visibleWindows(desk)).length === 1);
    assert.deepEqual(await visibleWindows(desk), [first.windowId]);
    assert.equal(first.exited, false);
  } finally {
    await first.stop('SIGKILL');
  }
  // The killed instance left no endpoint behind that would block this launch.
  const again = await startClient(desk, { binary: client });
  assert.equal(await again.eval(`return await ${App}.Greet('again');`), "Hello again, It's show time!");
  await again.stop();
});

test('a launch whose running instance does not answer says so and exits 0 without a window', async () => {
  // A process of the same user holds the instance's lock and socket, as a
  // hung first instance would, and never answers.
  const dir = join(desk.home, 'orbel');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const stem = join(dir, `Orbel-Desktop-App-UniqueKey.${desk.display}`);
  rmSync(`${stem}.socket`, { force: true });
  // -F: flock runs the holder in its own place, so ending it drops the lock.
  const holder = spawn('flock', ['-n', '-F', `${stem}.lock`, process.execPath, '-e',
    "require('net').createServer(() => {}).listen(process.argv[1], () => console.log('holding'))", `${stem}.socket`],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      holder.stdout.once('data', resolve);
      holder.once('exit', (code) => reject(new Error(`the holder ended (${code})`)));
    });
    const child = spawn(client, [], { env: desk.env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const [code] = await new Promise((r) => child.once('exit', (...a) => r(a)));
    assert.equal(code, 0);
    assert.match(stderr, /^orbel: the running instance did not answer in time; not opening a second window$/m);
    assert.deepEqual(await visibleWindows(desk), []);
  } finally {
    holder.kill('SIGKILL');
  }
});

for (const [how, act] of [
  ['the close button', (desk, c) => desk.x('wmctrl', ['-c', 'Orbel'])],
  ['SIGTERM', (desk, c) => c.child.kill('SIGTERM')],
  ['SIGINT', (desk, c) => c.child.kill('SIGINT')],
  // The client may end before the driver page reports back: the answer is not awaited.
  ['the page closing its window', (desk, c) => void c.eval('window.close();').catch(() => {})],
  ['CloseApp', (desk, c) => void c.eval(`${App}.CloseApp();`).catch(() => {})],
]) {
  test(`${how} ends the client with exit code 0`, async () => {
    const c = await startClient(desk, { binary: client });
    try {
      await act(desk, c);
      const { code, signal } = await c.exit;
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
    } finally {
      await c.stop('SIGKILL');
    }
  });
}

test('without a display the client reports the error and exits 0', async () => {
  const env = { ...desk.env, DISPLAY: ':1999' };
  const child = spawn(client, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const [code] = await new Promise((r) => child.once('exit', (...a) => r(a)));
  assert.equal(code, 0);
  assert.match(stderr, /^Error: cannot open the X display :1999$/m);
});
