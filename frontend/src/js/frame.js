// Messages between the hosted application in the frame and the native side,
// and the start of the page.

import { ENDPOINTS } from './config.js';
import { nativeApp, nativeMethod, shellEventSubscription } from './bridge.js';
import { orbelFrame } from './status.js';
import { loadedIndex, showConnected, smartConnect, switchToOffline } from './connection.js';
import { UPDATE_PROGRESS_EVENT, progressData, showUpdateProgress } from './update.js';

const BRIDGE_POLL_MS = 100;
const BRIDGE_POLL_TICKS = 8;

const endpointOrigins = ENDPOINTS.map((endpoint) => new URL(endpoint.url).origin);

function offlineBadge(status) {
  const given = (typeof status === 'number' && Number.isFinite(status) && status !== 0) || (typeof status === 'string' && status !== '');
  return given ? `HTTP ${status}` : '서버 응답 없음';
}

// A native request whose result nobody waits for; its failure is only logged.
function fireAndForget(name, ...args) {
  const method = nativeMethod(name);
  if (!method) return false;
  Promise.resolve()
    .then(() => method(...args))
    .catch((err) => console.warn(`[Orbel] ${name} failed:`, err));
  return true;
}

async function toggleFullscreen(forceExit) {
  const toggle = nativeMethod('ToggleAppFullscreen');
  if (!toggle) return;
  if (forceExit) {
    // Leave fullscreen only; never enter it.
    if ((await nativeApp().IsAppFullscreen()) === true) await toggle();
  } else {
    await toggle();
  }
}

const HANDLERS = {
  ORBEL_PAGE_READY: () => showConnected(),
  SERVER_OFFLINE: (data) => switchToOffline(offlineBadge(data.status)),
  HTTP_502: (data) => switchToOffline(offlineBadge(data.status)),
  TOGGLE_FULLSCREEN: (data) => toggleFullscreen(Boolean(data.forceExit)),
  CLOSE_APP: () => {
    if (!fireAndForget('CloseApp')) window.close();
  },
  ENTER_MINI_MODE: (data) => {
    fireAndForget('EnterMiniMode', typeof data.mode === 'string' && data.mode ? data.mode : 'compact');
  },
  EXIT_MINI_MODE: () => {
    fireAndForget('ExitMiniMode');
  },
  SET_MAXIMIZE_ENABLED: (data) => {
    fireAndForget('SetMaximizeEnabled', data.enabled !== false);
  },
};

// Only the frame's window, on the origin of the endpoint loaded into it, may
// speak; anything else, or anything malformed, is ignored.
export async function onFrameMessage(event) {
  try {
    if (loadedIndex === null || event.source !== orbelFrame.contentWindow) return;
    if (event.origin !== endpointOrigins[loadedIndex]) return;
    const data = event.data;
    if (data === null || typeof data !== 'object') return;
    const type = data.type;
    if (typeof type !== 'string' || !Object.hasOwn(HANDLERS, type)) return;
    await HANDLERS[type](data);
  } catch (err) {
    console.warn('[Orbel] frame message failed:', err);
  }
}

function postToFrame(message) {
  try {
    const target = orbelFrame.contentWindow;
    if (target) target.postMessage(message, '*');
  } catch {
    // The frame may be between documents; the event is simply not forwarded.
  }
}

function subscribeShellEvents() {
  const on = shellEventSubscription();
  if (!on) return;
  try {
    on('RESTORE_MAIN_WINDOW', () => postToFrame({ type: 'EXIT_MINI_MODE' }));
    on('ENTER_MINI_MODE_TRIGGERED', (mode) =>
      postToFrame({ type: 'ENTER_MINI_MODE', mode: typeof mode === 'string' && mode ? mode : 'compact' }));
    // The update prompt shows the download; the hosted application may too.
    on(UPDATE_PROGRESS_EVENT, (data) => {
      const progress = progressData(data);
      if (!progress) return;
      showUpdateProgress(progress);
      postToFrame({ type: UPDATE_PROGRESS_EVENT, received: progress.received, total: progress.total });
    });
  } catch (err) {
    console.warn('[Orbel] shell event subscription failed:', err);
  }
}

// The bridge is normally in place by the load event; wait at most 800 ms for
// it, then start all the same with the page's own fetches.
export function initLauncher() {
  let ticks = 0;
  const poll = setInterval(() => {
    ticks += 1;
    if (!nativeApp() && ticks < BRIDGE_POLL_TICKS) return;
    clearInterval(poll);
    subscribeShellEvents();
    smartConnect();
  }, BRIDGE_POLL_MS);
}
