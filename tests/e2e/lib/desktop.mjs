// Desktop test harness: a private Xvfb display with an optional window
// manager, the client started on it, and a driver channel into the client's
// page. Everything it starts it ends itself, by PID.
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startDriverServer } from './driver.mjs';

const run = promisify(execFile);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, { timeout = 10000, interval = 25 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function stopProcess(child, { signal = 'SIGTERM', grace = 3000 } = {}) {
  if (!child) return;
  if (child.exitCode === null && child.signalCode === null) {
    const done = new Promise((r) => child.once('exit', r));
    child.kill(signal);
    const timer = setTimeout(() => alive(child.pid) && child.kill('SIGKILL'), grace);
    await done;
    clearTimeout(timer);
  }
  if (child.group) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // the group is already gone
    }
  }
}

// A display is held while a live process owns its lock file, or when its
// socket exists without a lock. Xvfb itself replaces a stale lock and socket
// (left by a server that was killed).
function displayHeld(n) {
  const lock = `/tmp/.X${n}-lock`;
  if (existsSync(lock)) {
    const pid = Number(readFileSync(lock, 'utf8').trim());
    return Number.isInteger(pid) && pid > 0 && alive(pid);
  }
  return existsSync(`/tmp/.X11-unix/X${n}`);
}

const windowManagers = {
  openbox: { command: 'openbox', args: ['--sm-disable'], name: /Name: Openbox/ },
  // icewm honours the MWM maximise function, which openbox ignores by design.
  icewm: { command: 'icewm', args: [], name: /IceWM/i },
};

// Starts Xvfb on `display` (a number, or [first, last] for the first free one
// in that range; ORBEL_TEST_DISPLAYS="50-59" overrides it for a whole run) and
// a window manager: 'openbox' (the default), 'icewm' or null.
// `windowManagerArgs` go to the window manager after its own (for instance an
// openbox configuration file with per-application rules). `monitors` splits
// the screen with RandR before anything else connects (see setMonitors).
export async function startDesktop({ display, windowManager = 'openbox', windowManagerArgs = [], width = 1920, height = 1080, monitors = null } = {}) {
  const override = process.env.ORBEL_TEST_DISPLAYS?.match(/^(\d+)-(\d+)$/);
  const [first, last] = override ? [Number(override[1]), Number(override[2])] : Array.isArray(display) ? display : [display, display];
  let chosen = null;
  for (let n = first; n <= last && chosen === null; n++) if (!displayHeld(n)) chosen = n;
  if (chosen === null) throw new Error(`no free X display in :${first}-:${last}`);
  display = chosen;
  const home = mkdtempSync(join(tmpdir(), 'orbel-e2e-'));
  // -noreset: RandR monitors set by a client that has gone must stay.
  const xvfb = spawn('Xvfb', [`:${display}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: 'ignore',
  });
  const env = {
    ...process.env,
    DISPLAY: `:${display}`,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
  };
  delete env.WAYLAND_DISPLAY;
  const desk = { display: `:${display}`, env, home, width, height, processes: [xvfb] };
  desk.x = (cmd, args) => run(cmd, args, { env, timeout: 10000 }).then((r) => r.stdout);
  desk.stop = async () => {
    for (const p of desk.processes.slice().reverse()) await stopProcess(p);
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  };
  try {
    await waitFor('Xvfb', () => existsSync(`/tmp/.X${display}-lock`) && Number(readFileSync(`/tmp/.X${display}-lock`, 'utf8').trim()) === xvfb.pid);
    await waitFor('the X server to answer', () => desk.x('xdpyinfo', []).then(() => true));
    if (monitors) await setMonitors(desk, monitors);
    if (windowManager) {
      const wmSpec = windowManagers[windowManager];
      if (!wmSpec) throw new Error(`unknown window manager ${windowManager}`);
      // Window managers have been seen to come up without managing the
      // display now and then on a loaded machine: give them a few tries.
      for (let attempt = 1; ; attempt++) {
        const wm = spawn(wmSpec.command, [...wmSpec.args, ...windowManagerArgs], { env, stdio: ['ignore', 'ignore', 'pipe'] });
        let wmErrors = '';
        wm.stderr.on('data', (d) => (wmErrors += d));
        desk.processes.push(wm);
        try {
          await waitFor(windowManager, () => desk.x('wmctrl', ['-m']).then((o) => wmSpec.name.test(o)), {
            timeout: 5000,
          });
          desk.wm = wm;
          break;
        } catch (e) {
          await stopProcess(wm, { grace: 1000 });
          desk.processes.splice(desk.processes.indexOf(wm), 1);
          if (attempt === 3) {
            e.message += `\n${windowManager} said: ${wmErrors.slice(-1000)}`;
            throw e;
          }
        }
      }
    }
  } catch (e) {
    await desk.stop();
    throw e;
  }
  return desk;
}

// Splits Xvfb's one screen into RandR monitors: [{ x, y, width, height,
// primary }]. Xvfb has a single output, and the toolkit lists only monitors
// backed by an output, so the first monitor gets it and the others stand for
// screens the toolkit does not see (as a monitor whose output is switched off).
async function setMonitors(desk, monitors) {
  for (const [i, m] of monitors.entries()) {
    const name = `${m.primary ? '*' : ''}M${i}`;
    const geometry = `${m.width}/${Math.round(m.width / 3.78)}x${m.height}/${Math.round(m.height / 3.78)}+${m.x}+${m.y}`;
    await desk.x('xrandr', ['--setmonitor', name, geometry, i === 0 ? 'screen' : 'none']);
  }
}

// Parses xwininfo: absolute position and size of the client window, and the
// frame the window manager adds around it.
export async function windowGeometry(desk, id) {
  const out = await desk.x('xwininfo', ['-id', id]);
  const num = (re) => Number(out.match(re)?.[1]);
  const extents = await desk.x('xprop', ['-id', id, '_NET_FRAME_EXTENTS']).catch(() => '');
  const [left, right, top, bottom] = (extents.match(/= (\d+), (\d+), (\d+), (\d+)/) || [0, 0, 0, 0, 0])
    .slice(1)
    .map(Number);
  return {
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    width: num(/Width:\s+(\d+)/),
    height: num(/Height:\s+(\d+)/),
    viewable: /Map State: IsViewable/.test(out),
    frame: { left, right, top, bottom },
  };
}

export async function visibleWindows(desk, title = 'Orbel') {
  const out = await desk.x('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '');
  return out.split('\n').filter(Boolean);
}

export async function screenshot(desk, file) {
  await desk.x('import', ['-window', 'root', file]);
  return file;
}

// Starts the client on the desktop. With `driver`, a driver server answers
// the driver page embedded in the test build (see pages/driver).
export async function startClient(desk, { binary, args = [], env = {}, driver = true, waitForWindow = true, driverOptions = {} } = {}) {
  if (!binary) throw new Error('no client binary given');
  const server = driver ? await startDriverServer(driverOptions) : null;
  // A process group of its own, so that stopping the client also ends the
  // engine's helper processes it started.
  const child = spawn(binary, args, { env: { ...desk.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  child.group = true;
  const client = { child, pid: child.pid, server, startedAt: Date.now(), stdoutText: '', stderrText: '' };
  child.stdout.on('data', (d) => (client.stdoutText += d));
  child.stderr.on('data', (d) => (client.stderrText += d));
  client.exit = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  client.exited = false;
  client.exit.then((how) => {
    client.exited = true;
    client.exitedHow = how;
  });
  client.stderr = () => client.stderrText;
  client.eval = (js, opts) =>
    server.eval(js, opts).catch((e) => {
      if (/got no answer/.test(e.message))
        e.message += `\nclient ${client.exited ? `exited (${JSON.stringify(client.exitedHow)})` : 'running'}; its stderr:\n${client.stderrText.slice(-2000)}`;
      throw e;
    });
  client.events = () => server.events;
  client.waitForEvent = (name, timeout = 5000) =>
    waitFor(`event ${name}`, () => server.events.find((e) => e.name === name), { timeout });
  client.geometry = () => windowGeometry(desk, client.windowId);
  client.stop = async (signal = 'SIGTERM') => {
    await stopProcess(child, { signal });
    if (server) await server.close();
  };
  desk.processes.push(child);
  if (waitForWindow) {
    try {
      const ids = await waitFor('the Orbel window', () => visibleWindows(desk).then((w) => w.length && w), {
        timeout: 20000,
        interval: 10,
      });
      client.shownAt = Date.now();
      client.windowId = ids[0];
      if (server) await waitFor('the driver page', () => server.hello, { timeout: 10000 });
    } catch (e) {
      e.message += `\nclient stderr:\n${client.stderrText}`;
      await client.stop('SIGKILL');
      throw e;
    }
  }
  return client;
}
