// The connection manager: finds an available endpoint, runs the update check,
// loads the endpoint's application into the frame, keeps a heartbeat on it and
// falls back to the offline card with a countdown when it stops answering.

import { ENDPOINTS } from './config.js';
import { nativeMethod } from './bridge.js';
import { setStatus, orbelFrame, statusMsg, countdownWrap, countdownFill } from './status.js';
import { checkOta } from './update.js';

const FRAME_LOAD_DELAY_MS = 400;
const HEARTBEAT_MS = 8000;
const COUNTDOWN_SECONDS = 5;
const OFFLINE_MESSAGE = '현재 Orbel 서버가 일시적으로 점검 중이거나 응답하지 않습니다.';

export let activeIndex = 0;
export let isConnected = false;
export let isChecking = false;
export let countdownTimer = null;
export let countdownSeconds = COUNTDOWN_SECONDS;
export let heartbeatInterval = null;

// The endpoint whose application the frame holds, null while it is blank;
// frame messages are taken only from this endpoint's origin.
export let loadedIndex = null;
// The pending frame load of the last successful check.
let frameLoadTimer = null;
// Counts the trips to the offline card, so that a probe answered after the
// page has gone offline (and maybe reconnected) does not act a second time.
let offlineEpoch = 0;

// Health records come from the native side or from our own fetch; either may
// lack keys, so only a literal true counts as available.
function isAvailable(record) {
  return record !== null && typeof record === 'object' && record.available === true;
}

function errorOf(record) {
  return record !== null && typeof record === 'object' && typeof record.error === 'string' ? record.error : '';
}

export async function checkServerHealth(targetUrl) {
  const checkHealth = nativeMethod('CheckServerHealth');
  if (checkHealth) {
    try {
      return await checkHealth(targetUrl);
    } catch (err) {
      console.warn('[Orbel] native health call failed, probing by fetch:', err);
    }
  }
  try {
    const response = await fetch(targetUrl, { method: 'HEAD', cache: 'no-store' });
    const available = response.status >= 200 && response.status <= 299;
    return { url: targetUrl, available, status_code: response.status, error: available ? '' : `HTTP ${response.status}` };
  } catch {
    return { url: targetUrl, available: false, status_code: 0, error: '서버 연결 불가' };
  }
}

export async function smartConnect(targetIdx = null) {
  if (isChecking) return;
  isChecking = true;
  stopCountdown();
  clearTimeout(frameLoadTimer);

  const candidates = targetIdx === null || targetIdx === undefined ? [0, 1, 2] : [targetIdx];
  try {
    for (const index of candidates) {
      const endpoint = ENDPOINTS[index];
      if (!endpoint) continue;
      setStatus('서버 상태 점검', `${endpoint.name} 응답 코드 확인 중...`);
      const record = await checkServerHealth(endpoint.url);
      if (!isAvailable(record)) continue;

      activeIndex = index;
      // With an update on offer the update owns the card and the frame stays empty.
      if (await checkOta()) return;
      setStatus('연결 성공', `${endpoint.name} 연결 완료! Orbel 라운지로 입장합니다...`, false, true);
      frameLoadTimer = setTimeout(() => loadIntoFrame(endpoint.url, index), FRAME_LOAD_DELAY_MS);
      return;
    }
  } finally {
    isChecking = false;
  }
  switchToOffline('서버 점검 중 (HTTP 502)');
}

// Shows the frame's application: called on the frame's load and on the
// application's own ready message.
export function showConnected() {
  orbelFrame.classList.add('active');
  isConnected = true;
  startHeartbeat();
}

export function loadIntoFrame(targetUrl, index = activeIndex) {
  frameLoadTimer = null;
  orbelFrame.onload = showConnected;
  orbelFrame.onerror = () => switchToOffline('페이지 로드 실패');
  loadedIndex = index;
  orbelFrame.src = targetUrl;
}

export function startHeartbeat() {
  stopHeartbeat();
  heartbeatInterval = setInterval(async () => {
    if (!isConnected) return;
    const epoch = offlineEpoch;
    const record = await checkServerHealth(ENDPOINTS[activeIndex].url);
    if (isAvailable(record) || !isConnected || epoch !== offlineEpoch) return;
    console.warn('[Orbel Heartbeat] 서버 응답 불가 감지 -> 오프라인 셸 전환:', record);
    switchToOffline(errorOf(record) || '서버 응답 없음 (HTTP 502)');
  }, HEARTBEAT_MS);
}

export function stopHeartbeat() {
  clearInterval(heartbeatInterval);
  heartbeatInterval = null;
}

export function switchToOffline(errorText) {
  offlineEpoch += 1;
  isConnected = false;
  stopHeartbeat();
  clearTimeout(frameLoadTimer);
  frameLoadTimer = null;

  orbelFrame.classList.remove('active');
  // Handlers first: the blank page's load must not count as a connection.
  orbelFrame.onload = null;
  orbelFrame.onerror = null;
  loadedIndex = null;
  orbelFrame.src = 'about:blank';

  const badge = typeof errorText === 'string' && errorText ? errorText : 'HTTP 502 Bad Gateway (서버 점검 중)';
  setStatus(badge, `${OFFLINE_MESSAGE}\n${COUNTDOWN_SECONDS}초 후 자동으로 다시 연결을 시도합니다.`, true);
  startCountdown();
}

export function startCountdown() {
  stopCountdown();
  countdownSeconds = COUNTDOWN_SECONDS;
  countdownFill.style.width = '100%';
  countdownWrap.style.display = 'block';
  countdownTimer = setInterval(() => {
    countdownSeconds -= 1;
    countdownFill.style.width = `${Math.max(0, (countdownSeconds / COUNTDOWN_SECONDS) * 100)}%`;
    statusMsg.textContent = `${OFFLINE_MESSAGE}\n${countdownSeconds}초 후 자동으로 다시 연결을 시도합니다.`;
    if (countdownSeconds <= 0) {
      stopCountdown();
      smartConnect();
    }
  }, 1000);
}

export function stopCountdown() {
  clearInterval(countdownTimer);
  countdownTimer = null;
  countdownWrap.style.display = 'none';
}

export function retryConnect(isManual = false) {
  void isManual;
  stopCountdown();
  smartConnect();
}

export function trySwitchServer(idx) {
  stopCountdown();
  smartConnect(idx);
}

// A frame whose document comes from another origin refuses a scripted reload;
// setting its source again reloads the application at its start URL.
function reloadFrame(url) {
  try {
    orbelFrame.contentWindow.location.reload();
  } catch {
    orbelFrame.src = url;
  }
}

async function reloadByKey() {
  if (!isConnected) {
    smartConnect();
    return;
  }
  const epoch = offlineEpoch;
  const endpoint = ENDPOINTS[activeIndex];
  const record = await checkServerHealth(endpoint.url);
  if (!isConnected || epoch !== offlineEpoch) return;
  if (isAvailable(record)) reloadFrame(endpoint.url);
  else switchToOffline(errorOf(record));
}

// Reload keys never reach the engine: its own reload could leave an error page
// in the window. Escape closes the window while no application is shown.
function onKeyDown(event) {
  const isF5 = event.key === 'F5' || event.keyCode === 116;
  const isReloadCombo = (event.ctrlKey || event.metaKey) && (event.key === 'r' || event.key === 'R' || event.keyCode === 82);
  if (isF5 || isReloadCombo) {
    event.preventDefault();
    event.stopPropagation();
    reloadByKey();
    return;
  }
  if (event.key === 'Escape' && !isConnected) window.close();
}

export function installKeyHandler() {
  window.addEventListener('keydown', onKeyDown, true);
}
