// Mini mode and window control on real Linux desktops: the real client with
// the real launcher page under openbox and icewm, the mini window's place on
// several monitors and at a scale of 2, the choice of the X11 backend on a
// Wayland desktop, and desktops that misbehave (a window manager that stops
// answering, an X server that goes away).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startDesktop, startClient, windowGeometry, sleep, waitFor } from './lib/desktop.mjs';
import { startDemoServer } from '../../demo/harness.mjs';

const client = process.env.ORBEL_CLIENT;
const driverClient = process.env.ORBEL_DRIVER_CLIENT;
const App = 'window.bridge.main.App';
const T = { timeout: 180000 };
const DISPLAYS = [170, 179];

const prop = (desk, id, name) => desk.x('xprop', ['-id', id, name]).catch(() => '');
async function wmState(desk, id) {
  const out = await prop(desk, id, 'WM_STATE');
  return /Iconic/.test(out) ? 'iconic' : /Normal/.test(out) ? 'normal' : 'none';
}
const above = async (desk, id) => (await prop(desk, id, '_NET_WM_STATE')).includes('_NET_WM_STATE_ABOVE');

// Our window by the client's process id: titles are not unique on a desktop.
async function windowOf(desk, c) {
  return waitFor('the client window', async () => {
    const out = await desk.x('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(c.pid), '--name', '^Orbel$']).catch(() => '');
    return out.split('\n').filter(Boolean)[0];
  }, { timeout: 30000, interval: 50 });
}

// The driver client on a desktop of its own; both are ended afterwards.
async function withDriverClient({ desktop = {}, env = {} }, body) {
  const desk = await startDesktop({ display: DISPLAYS, ...desktop });
  try {
    const c = await startClient(desk, { binary: driverClient, env });
    try {
      await body(desk, c);
    } finally {
      await c.stop();
    }
  } finally {
    await desk.stop();
  }
}

// The compact mini window, visible and normal, its frame's corner at (x, y).
async function expectCompact(desk, id, { x, y, width = 480, height = 270 }) {
  await waitFor(`the compact window at ${x},${y}`, async () => {
    const g = await windowGeometry(desk, id);
    return g.viewable && g.width === width && g.height === height && g.x - g.frame.left === x && g.y - g.frame.top === y;
  }, { timeout: 10000 }).catch(async (e) => {
    e.message += ` geometry ${JSON.stringify(await windowGeometry(desk, id))}`;
    throw e;
  });
  assert.equal(await wmState(desk, id), 'normal');
  await waitFor('always on top', () => above(desk, id), { timeout: 10000 });
}

async function expectMain(desk, id) {
  await waitFor('the main window', async () => {
    const g = await windowGeometry(desk, id);
    return g.viewable && g.width === 1400 && g.height === 900;
  }, { timeout: 10000 }).catch(async (e) => {
    e.message += ` geometry ${JSON.stringify(await windowGeometry(desk, id))}`;
    throw e;
  });
}

// The title bar's minimise button, clicked with the mouse. Both themes put it
// left of the maximise and close buttons; its place is found from the frame.
const MINIMISE_BUTTON_FROM_RIGHT = { openbox: 46, icewm: 60 };
async function clickMinimiseButton(desk, wm, id) {
  const g = await windowGeometry(desk, id);
  const right = g.x + g.width + g.frame.right;
  const middle = g.y - g.frame.top + Math.floor(g.frame.top / 2);
  await desk.x('xdotool', ['mousemove', String(right - MINIMISE_BUTTON_FROM_RIGHT[wm]), String(middle), 'click', '1']);
}

// Another program's window titled "orbel", up before our client starts.
async function startForeignWindow(desk) {
  const child = spawn('xmessage', ['-title', 'orbel', '-geometry', '320x120+40+40', 'not Orbel'], { env: desk.env, stdio: 'ignore' });
  desk.processes.push(child);
  // The first X program on a fresh display can take long to map its window
  // (seen once beyond 10 s in the suite's first desktop test).
  const id = await waitFor('the foreign window', async () =>
    (await desk.x('xdotool', ['search', '--onlyvisible', '--name', '^orbel$']).catch(() => '')).split('\n').filter(Boolean)[0],
  { timeout: 30000 });
  return { child, id };
}
// Its place while iconified is the window manager's (openbox animates it).
const snapshot = async (desk, id) => ({
  size: await windowGeometry(desk, id).then((g) => [g.width, g.height, g.viewable]),
  wmState: await wmState(desk, id),
  state: await prop(desk, id, '_NET_WM_STATE'),
  motif: await prop(desk, id, '_MOTIF_WM_HINTS'),
});

// The way the issue was met: the real launcher page waiting for a server that
// answers late, the window visible for a few seconds, then a minimise.
for (const wm of ['openbox', 'icewm']) {
  test(`${wm}: with a slow server, a minimise by xdotool and by the title bar's button becomes the compact mini window; a foreign "orbel" window is never touched`, T, async () => {
    const desk = await startDesktop({ display: DISPLAYS, windowManager: wm });
    let demo;
    try {
      const foreign = await startForeignWindow(desk);
      demo = await startDemoServer({ mode: 'slow', delayMs: 30000 });
      const c = await startClient(desk, { binary: client, driver: false, waitForWindow: false });
      const id = await windowOf(desk, c);
      await expectMain(desk, id);
      await sleep(2500); // past the installer's first attempts, the page still waiting

      // The foreign window's iconify is none of ours.
      await desk.x('xdotool', ['windowminimize', foreign.id]);
      await waitFor('the foreign window iconified', async () => (await wmState(desk, foreign.id)) === 'iconic');
      const foreignBefore = await snapshot(desk, foreign.id);
      await sleep(800);
      await expectMain(desk, id);
      assert.equal(await above(desk, id), false);

      const compact = { x: 1920 - 480 - 24, y: 1080 - 270 - 70 };
      await desk.x('xdotool', ['windowminimize', id]);
      await expectCompact(desk, id, compact);

      // A close in mini mode brings the main window back; the client runs on.
      await desk.x('wmctrl', ['-i', '-c', id]);
      await expectMain(desk, id);
      // The exit's bring-to-front releases always-on-top 150 ms later, also
      // over a mini mode entered meanwhile (as specified): let it pass first.
      await sleep(500);
      await waitFor('always on top released', async () => !(await above(desk, id)), { timeout: 3000 });

      await clickMinimiseButton(desk, wm, id);
      await expectCompact(desk, id, compact);

      assert.deepEqual(await snapshot(desk, foreign.id), foreignBefore, 'the foreign window is as it was');
      assert.equal(c.exited, false);
      await desk.x('wmctrl', ['-i', '-c', id]);
      await expectMain(desk, id);
      await desk.x('wmctrl', ['-i', '-c', id]);
      const { code } = await c.exit;
      assert.equal(code, 0);
      assert.equal(await wmState(desk, foreign.id), 'iconic');
    } finally {
      await demo?.stop();
      await desk.stop();
    }
  });
}

// The mini window sits at the bottom-right of the primary monitor, whatever
// the other monitors are. Xvfb's screen is split with RandR; the toolkit sees
// the monitor that carries Xvfb's one output (see setMonitors).
const monitorCases = [
  {
    name: 'two monitors, the primary on the left',
    monitors: [{ x: 0, y: 0, width: 1920, height: 1080, primary: true }, { x: 1920, y: 0, width: 1920, height: 1080 }],
    at: { x: 1416, y: 740 },
  },
  {
    name: 'two monitors, the primary on the right',
    monitors: [{ x: 1920, y: 0, width: 1920, height: 1080, primary: true }, { x: 0, y: 0, width: 1920, height: 1080 }],
    at: { x: 1920 + 1416, y: 740 },
  },
];
for (const { name, monitors, at } of monitorCases) {
  test(`mini placement: ${name}`, T, () =>
    withDriverClient({ desktop: { width: 3840, height: 1080, monitors } }, async (desk, c) => {
      await c.eval(`await ${App}.EnterMiniMode("compact");`);
      await expectCompact(desk, c.windowId, at);
      await c.eval(`await ${App}.EnterMiniMode("playlist");`);
      await expectCompact(desk, c.windowId, { x: at.x - 200, y: at.y - 250, width: 680, height: 520 });
    }));
}

// At a scale of 2 the toolkit's pixels are two device pixels: the 1920x1080
// screen is 960x540 to it, and the compact window 960x540 device pixels.
test('mini placement at GDK_SCALE=2', T, () =>
  withDriverClient({ env: { GDK_SCALE: '2' } }, async (desk, c) => {
    await c.eval(`await ${App}.EnterMiniMode("compact");`);
    await expectCompact(desk, c.windowId, { x: 2 * (960 - 480 - 24), y: 2 * (540 - 270 - 70), width: 960, height: 540 });
    const g = await c.geometry();
    assert.ok(g.x + g.width + g.frame.right <= 1920 && g.y + g.height + g.frame.bottom <= 1080, JSON.stringify(g));
  }));

// A Wayland desktop: with its X server (XWayland) the client runs on X11, even
// when GDK_BACKEND asks for Wayland; without one it says so and ends.
test('Wayland without an X display: an error on standard error and exit code 0', T, async () => {
  const env = { ...process.env, WAYLAND_DISPLAY: 'orbel-test-no-such-socket', XDG_RUNTIME_DIR: '/tmp' };
  delete env.DISPLAY;
  const child = spawn(client, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const [code] = await new Promise((r) => child.once('exit', (...a) => r(a)));
  assert.equal(code, 0);
  assert.match(stderr, /^Error: no X display: this Wayland session offers no XWayland \(DISPLAY is not set\)/m);
});

test('a Wayland socket beside an X display: the client runs on X11 and its window control works', T, () =>
  withDriverClient({ env: { WAYLAND_DISPLAY: 'orbel-test-no-such-socket', GDK_BACKEND: 'wayland' } }, async (desk, c) => {
    await c.eval(`await ${App}.EnterMiniMode("compact");`);
    await expectCompact(desk, c.windowId, { x: 1416, y: 740 });
  }));

// A window manager that never answers: the calls that wait for it give up
// after their limit, the page's calls all come back, the client runs on.
test('a window manager that stops answering never hangs the client', T, () =>
  withDriverClient({}, async (desk, c) => {
    desk.wm.kill('SIGSTOP');
    try {
      await c.eval(`await ${App}.EnterMiniMode("compact"); await ${App}.BringToForeground();
        await ${App}.SetMaximizeEnabled(true); await ${App}.ExitMiniMode();`, { timeout: 60000 });
      assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), false);
      await sleep(500); // the exit's release of always-on-top, 150 ms after it
      await desk.x('xdotool', ['windowminimize', c.windowId]);
      assert.equal(await c.eval('return 6 * 7;'), 42);
    } finally {
      desk.wm.kill('SIGCONT');
    }
    // The window manager catches up, the queued iconify among its work; its
    // answers to the requests it held back may still come in after that, so
    // the page asks once more when they have.
    await c.waitForEvent('ENTER_MINI_MODE_TRIGGERED', 10000);
    await sleep(1000);
    await c.eval(`await ${App}.EnterMiniMode("compact");`);
    await expectCompact(desk, c.windowId, { x: 1416, y: 740 });
    assert.equal(c.exited, false);
  }));

test('an X server that goes away ends the client with exit code 0', T, () =>
  withDriverClient({}, async (desk, c) => {
    await c.eval(`await ${App}.EnterMiniMode("compact");`); // window control's own connections are open too
    desk.processes[0].kill('SIGKILL'); // Xvfb
    const { code } = await c.exit;
    assert.equal(code, 0, c.stderr());
    assert.match(c.stderr(), /Error: the connection to the X display was lost/);
  }));
