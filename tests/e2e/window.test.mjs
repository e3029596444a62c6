// Native window control end to end: the real client under Xvfb with openbox,
// driven from outside with xdotool, wmctrl and xprop the way a user would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { startDesktop, startClient, sleep, waitFor } from './lib/desktop.mjs';

const client = process.env.ORBEL_DRIVER_CLIENT;
const App = 'window.bridge.main.App';
const T = { timeout: 60000 };
let desk;

// A display of our own in :150-:159 that nobody holds.
function freeDisplay() {
  for (let n = 150; n <= 159; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    if (existsSync(`/tmp/.X${n}-lock`)) {
      const pid = Number(readFileSync(`/tmp/.X${n}-lock`, 'utf8').trim());
      try {
        process.kill(pid, 0);
        continue;
      } catch {
        continue; // a stale lock: startDesktop refuses it, so skip it as well
      }
    }
    return n;
  }
  throw new Error('no free display in :150-:159');
}

before(async () => {
  desk = await startDesktop({ display: freeDisplay(), windowManager: 'openbox' });
});
after(async () => desk && (await desk.stop()));

// The mini layouts on a 1920x1080 screen: the frame's top-left corner lands
// at the placement, the window itself has the layout's size.
const layouts = [
  ['compact', 480, 270, 1416, 740],
  ['portrait', 340, 530, 1556, 480],
  ['playlist', 680, 520, 1216, 490],
  ['', 480, 270, 1416, 740],
  ['Portrait', 480, 270, 1416, 740], // case-sensitive
  ['playlist ', 480, 270, 1416, 740], // compared whole
];

const prop = (id, name) => desk.x('xprop', ['-id', id, name]);
const states = async (id) => (await prop(id, '_NET_WM_STATE')).replace(/^.*=\s*/s, '').trim();
const above = async (id) => (await states(id)).includes('_NET_WM_STATE_ABOVE');
async function minSize(id) {
  const m = (await prop(id, 'WM_NORMAL_HINTS')).match(/minimum size: (\d+) by (\d+)/);
  return m ? [Number(m[1]), Number(m[2])] : null;
}
async function motifFunctions(id) {
  const m = (await prop(id, '_MOTIF_WM_HINTS')).match(/= (0x[0-9a-f]+), (0x[0-9a-f]+)/);
  return m ? Number(m[2]) : null;
}
const MWM_FUNC_MAXIMIZE = 0x10;
async function wmState(id) {
  const out = await prop(id, 'WM_STATE');
  return /Iconic/.test(out) ? 'iconic' : /Normal/.test(out) ? 'normal' : 'none';
}
const activeWindow = async () => Number((await desk.x('xprop', ['-root', '_NET_ACTIVE_WINDOW'])).match(/# (0x[0-9a-f]+)/)?.[1]);
// Records every change of a property, so a brief state (150 ms) is not missed.
function spy(id, name) {
  const child = spawn('xprop', ['-spy', '-id', id, name], { env: desk.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const lines = [];
  let buffer = '';
  child.stdout.on('data', (d) => {
    buffer += d;
    const parts = buffer.split('\n');
    buffer = parts.pop();
    for (const line of parts) lines.push({ at: Date.now(), line });
  });
  return { lines, stop: () => child.kill() };
}

// The main window after an exit: its size, limits, maximise box and
// always-on-top released; `centred` also checks its place on the screen.
async function expectMainWindow(c, { centred = false } = {}) {
  await waitFor('the main size', async () => {
    const g = await c.geometry();
    return g.width === 1400 && g.height === 900 && g.viewable;
  }).catch(async (e) => {
    e.message += ` geometry ${JSON.stringify(await c.geometry())}`;
    throw e;
  });
  if (centred) {
    await waitFor('centred', async () => {
      const g = await c.geometry();
      const outerW = g.width + g.frame.left + g.frame.right;
      const outerH = g.height + g.frame.top + g.frame.bottom;
      return Math.abs(g.x - g.frame.left - (1920 - outerW) / 2) <= 2 && Math.abs(g.y - g.frame.top - (1080 - outerH) / 2) <= 2;
    }, { timeout: 2000 }).catch(async (e) => {
      e.message += ` geometry ${JSON.stringify(await c.geometry())}`;
      throw e;
    });
  }
  assert.deepEqual(await minSize(c.windowId), [1024, 720]);
  assert.equal((await motifFunctions(c.windowId)) & MWM_FUNC_MAXIMIZE, MWM_FUNC_MAXIMIZE);
  await waitFor('always on top released', async () => !(await above(c.windowId)), { timeout: 2000 });
  assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), false);
}

test('each mini layout: size, place, always on top, lowered limits; exit restores the main window', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    for (const [mode, width, height, x, y] of layouts) {
      await c.eval(`await ${App}.EnterMiniMode(${JSON.stringify(mode)});`);
      await waitFor(`layout "${mode}"`, async () => {
        const g = await c.geometry();
        return g.width === width && g.height === height && g.x - g.frame.left === x && g.y - g.frame.top === y;
      }, { timeout: 3000 }).catch(async (e) => {
        e.message += ` geometry ${JSON.stringify(await c.geometry())}`;
        throw e;
      });
      // The window manager applies the above state after the call returns.
      await waitFor(`"${mode}" always on top`, () => above(c.windowId), { timeout: 2000 });
      assert.deepEqual(await minSize(c.windowId), [280, 200]);
      assert.equal((await motifFunctions(c.windowId)) & MWM_FUNC_MAXIMIZE, 0, 'no maximise in mini mode');
      assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), true);
    }
    // The user can shrink the mini window to its limit, not below.
    await desk.x('xdotool', ['windowsize', c.windowId, '100', '100']);
    await waitFor('mini limit', async () => (await c.geometry()).width === 280);
    assert.equal((await c.geometry()).height, 200);

    await c.eval(`await ${App}.ExitMiniMode();`);
    await expectMainWindow(c);
    await desk.x('xdotool', ['windowsize', c.windowId, '100', '100']);
    await waitFor('main limit', async () => (await c.geometry()).width === 1024);
    assert.equal((await c.geometry()).height, 720);
    assert.equal(c.events().length, 0, 'entries and exits from the page emit nothing');
  } finally {
    await c.stop();
  }
});

// Centring must use the size the exit has just set, not the mini size.
test('after an exit from mini mode the main window is centred', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    await c.eval(`await ${App}.EnterMiniMode("portrait");`);
    await waitFor('mini', async () => (await c.geometry()).width === 340);
    await c.eval(`await ${App}.ExitMiniMode();`);
    await expectMainWindow(c, { centred: true });
  } finally {
    await c.stop();
  }
});

test('the minimise button turns the window into the compact mini window and tells the page', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    await sleep(600); // the interception is installed 200 ms after start-up, or a little later
    // openbox's iconify button, on the right of its title bar.
    const g = await c.geometry();
    const right = g.x - g.frame.left + g.width + g.frame.left + g.frame.right;
    const top = g.y - g.frame.top;
    await desk.x('xdotool', ['mousemove', String(right - 46), String(top + Math.floor(g.frame.top / 2)), 'click', '1']);
    const event = await c.waitForEvent('ENTER_MINI_MODE_TRIGGERED');
    assert.deepEqual(event.args, ['compact']);
    await waitFor('the visible compact window', async () => {
      const now = await c.geometry();
      return now.viewable && now.width === 480 && now.height === 270;
    });
    assert.equal(await wmState(c.windowId), 'normal');
    await waitFor('always on top', () => above(c.windowId), { timeout: 2000 });
    assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), true);

    // In mini mode a minimise stays a minimise.
    await desk.x('xdotool', ['windowminimize', c.windowId]);
    await waitFor('iconified', async () => (await wmState(c.windowId)) === 'iconic');
    await sleep(500);
    assert.equal(await wmState(c.windowId), 'iconic');
    assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), true);
    assert.equal(c.events().filter((e) => e.name === 'ENTER_MINI_MODE_TRIGGERED').length, 1);
  } finally {
    await c.stop();
  }
});

test('closing in mini mode keeps the client running in the main state and tells the page; a second close quits', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    await c.eval(`await ${App}.EnterMiniMode("playlist");`);
    await waitFor('mini', async () => (await c.geometry()).width === 680);
    await desk.x('wmctrl', ['-c', 'Orbel']);
    const event = await c.waitForEvent('RESTORE_MAIN_WINDOW');
    assert.deepEqual(event.args, []);
    assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), false);
    await waitFor('main limits', async () => JSON.stringify(await minSize(c.windowId)) === '[1024,720]');
    assert.equal((await motifFunctions(c.windowId)) & MWM_FUNC_MAXIMIZE, MWM_FUNC_MAXIMIZE);
    await waitFor('always on top released', async () => !(await above(c.windowId)), { timeout: 2000 });
    assert.equal(c.exited, false);
    await desk.x('wmctrl', ['-c', 'Orbel']);
    const { code } = await c.exit;
    assert.equal(code, 0);
    assert.equal(c.events().filter((e) => e.name === 'RESTORE_MAIN_WINDOW').length, 1, 'a close in the main state emits nothing');
  } finally {
    await c.stop();
  }
});

// The close button's hook restores the main window's size and place too.
test('closing in mini mode restores the size and place of the main window', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    await c.eval(`await ${App}.EnterMiniMode("playlist");`);
    await waitFor('mini', async () => (await c.geometry()).width === 680);
    await desk.x('wmctrl', ['-c', 'Orbel']);
    await c.waitForEvent('RESTORE_MAIN_WINDOW');
    await expectMainWindow(c, { centred: true });
  } finally {
    await c.stop();
  }
});

async function secondLaunch() {
  const second = spawn(client, [], { env: desk.env, stdio: 'ignore' });
  const [code] = await new Promise((r) => second.once('exit', (...a) => r(a)));
  return code;
}

// Above for 150 ms, then an ordinary window. The activation itself lifts the
// window above and drops it at once; the 150 ms are the longest spell.
async function expectBriefAbove(id, launch) {
  const watch = spy(id, '_NET_WM_STATE');
  await sleep(200);
  const spells = () => {
    const out = [];
    let since = null;
    for (const { at, line } of watch.lines) {
      const on = line.includes('_NET_WM_STATE_ABOVE');
      if (on && since === null) since = at;
      if (!on && since !== null) {
        out.push(at - since);
        since = null;
      }
    }
    return out;
  };
  try {
    assert.equal(await launch(), 0);
    await waitFor('above for a while, then released', () => spells().some((ms) => ms >= 100), { timeout: 3000 });
    await sleep(300);
    const longest = Math.max(...spells());
    assert.ok(longest >= 100 && longest < 1000, `above for ${spells().join(', ')} ms`);
  } finally {
    watch.stop();
  }
  assert.equal(await above(id), false);
}

// Any iconify outside mini mode becomes mini mode here, so the minimised
// window a second launch finds is a minimised mini window.
test('a second launch brings a minimised window to the front, above for 150 ms, and mini mode stays', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    await c.eval(`await ${App}.EnterMiniMode("compact");`);
    await waitFor('mini', async () => (await c.geometry()).width === 480 && (await above(c.windowId)));
    await desk.x('xdotool', ['windowminimize', c.windowId]);
    await waitFor('iconified', async () => (await wmState(c.windowId)) === 'iconic');
    await expectBriefAbove(c.windowId, secondLaunch);
    await waitFor('restored and active', async () => (await c.geometry()).viewable && (await activeWindow()) === Number(c.windowId));
    assert.equal(await wmState(c.windowId), 'normal');
    assert.equal(await c.eval(`return await ${App}.IsMiniMode();`), true);
    assert.equal((await c.geometry()).width, 480);
  } finally {
    await c.stop();
  }
});

test('a second launch brings a covered window to the front', T, async () => {
  const c = await startClient(desk, { binary: client });
  const cover = spawn('xmessage', ['-geometry', '1900x1000+0+0', 'cover'], { env: desk.env, stdio: 'ignore' });
  try {
    const coverId = await waitFor('the cover', async () =>
      (await desk.x('xdotool', ['search', '--onlyvisible', '--name', '^xmessage$']).catch(() => '')).trim().split('\n')[0]);
    await desk.x('xdotool', ['windowactivate', '--sync', coverId]);
    await waitFor('cover active', async () => (await activeWindow()) === Number(coverId));
    await expectBriefAbove(c.windowId, secondLaunch);
    await waitFor('ours active', async () => (await activeWindow()) === Number(c.windowId));
    const stacking = (await desk.x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'])).match(/0x[0-9a-f]+/g).map(Number);
    assert.ok(stacking.indexOf(Number(c.windowId)) > stacking.indexOf(Number(coverId)), 'ours above the cover');
  } finally {
    cover.kill();
    await c.stop();
  }
});

test('the maximise box off and on: the hints the window carries', T, async () => {
  const c = await startClient(desk, { binary: client });
  try {
    for (const enabled of [false, true, false, true]) {
      assert.equal(await c.eval(`return await ${App}.SetMaximizeEnabled(${enabled});`), true);
      assert.equal((await motifFunctions(c.windowId)) & MWM_FUNC_MAXIMIZE, enabled ? MWM_FUNC_MAXIMIZE : 0);
    }
  } finally {
    await c.stop();
  }
});

// openbox ignores the MWM maximise function by design; icewm honours it.
test('the maximise box off and on under a window manager that honours it', T, async () => {
  const local = await startDesktop({ display: freeDisplay(), windowManager: 'icewm' });
  try {
    const c = await startClient(local, { binary: client });
    const canMaximise = async () =>
      (await local.x('xprop', ['-id', c.windowId, '_NET_WM_ALLOWED_ACTIONS'])).includes('_NET_WM_ACTION_MAXIMIZE_HORZ');
    try {
      assert.equal(await canMaximise(), true);
      for (const enabled of [false, true]) {
        assert.equal(await c.eval(`return await ${App}.SetMaximizeEnabled(${enabled});`), true);
        await waitFor(`maximise ${enabled ? 'allowed' : 'refused'}`, async () => (await canMaximise()) === enabled, { timeout: 3000 });
      }
    } finally {
      await c.stop();
    }
  } finally {
    await local.stop();
  }
});
