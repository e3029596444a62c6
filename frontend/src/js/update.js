// The update prompt: asked each time an endpoint is found available, before
// the frame is loaded. An update on offer is mandatory and starts by itself.

import { PrimaryServerOrigin } from './config.js';
import { nativeApp, nativeMethod, plainText, reasonText, sleep } from './bridge.js';
import {
  setStatus, statusMsg, updateBox, updateTitle, updateNotes, btnUpdate, updateProgress, updateProgressFill,
  updateProgressText,
} from './status.js';

const AUTO_START_DELAY_MS = 300;
const DEFAULT_VERSION = '1.0.0';
const DEFAULT_NOTES = '실행 파일 최신 빌드 자동 교체';
// The service's notes and version are shown in full up to these lengths.
const NOTES_LIMIT = 4000;
const VERSION_LIMIT = 64;

export let updateDownloadUrl = '';

export async function ensureNativeBridge(timeoutMs = 1500) {
  const start = Date.now();
  while (Date.now() - start < timeoutMs) {
    if (nativeMethod('CheckForUpdate')) return true;
    await sleep(50);
  }
  return false;
}

// Resolves true when an update is on offer and its prompt and automatic start
// are under way; false otherwise. Never rejects: a failed check counts as no update.
export async function checkOta() {
  try {
    await ensureNativeBridge();

    let answer = null;
    let asked = false;
    let version = DEFAULT_VERSION;
    if (nativeApp()) {
      const getVersion = nativeMethod('GetAppVersion');
      if (getVersion) {
        try {
          const running = await getVersion();
          if (typeof running === 'string' && running) version = running;
        } catch {
          // The service is asked with the default version.
        }
      }
      const checkForUpdate = nativeMethod('CheckForUpdate');
      if (checkForUpdate) {
        asked = true;
        answer = await checkForUpdate();
      }
    }

    // Only without the native method does the page ask the service itself.
    if (!asked) {
      const url = `${PrimaryServerOrigin}/api/update/check?platform=desktop&app=music&current_version=${encodeURIComponent(version)}`;
      const response = await fetch(url, { method: 'GET' });
      if (response.status >= 200 && response.status <= 299) answer = await response.json();
    }

    if (answer !== null && typeof answer === 'object' && answer.has_update === true) {
      showOffer(answer);
      return true;
    }
  } catch (err) {
    console.error('OTA check error:', err);
  }
  return false;
}

function showOffer(answer) {
  // A download URL that is not a text leaves the offer without one: the prompt
  // shows, and neither the automatic start nor the button does anything.
  updateDownloadUrl = typeof answer.download_url === 'string' ? answer.download_url : '';
  const latest = plainText(answer.latest_version, VERSION_LIMIT);
  updateTitle.textContent = `🚀 새로운 버전 자동 업데이트 (${latest})`;
  updateNotes.textContent = plainText(answer.release_notes, NOTES_LIMIT) || DEFAULT_NOTES;
  updateBox.style.display = 'block';
  setStatus('새 버전 발견', `최신 버전(${latest})을 백그라운드로 다운로드하여 교체합니다...`);
  setTimeout(triggerUpdate, AUTO_START_DELAY_MS);
}

// The shell event that reports the native download's progress, with one data
// item {received, total}: bytes so far, and the whole size or null when the
// server did not announce it. At most ten a second.
export const UPDATE_PROGRESS_EVENT = 'UPDATE_DOWNLOAD_PROGRESS';

// The event's data when it is well formed, else null.
export function progressData(data) {
  if (data === null || typeof data !== 'object') return null;
  const { received, total } = data;
  if (typeof received !== 'number' || !Number.isFinite(received) || received < 0) return null;
  if (total !== null && (typeof total !== 'number' || !Number.isFinite(total) || total <= 0)) return null;
  return { received, total };
}

function sizeText(bytes) {
  const MB = 1024 * 1024;
  if (bytes < MB) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

// Shows the download's progress in the update box: a determinate bar with
// percent and sizes when the total is known, a moving bar otherwise.
export function showUpdateProgress(data) {
  const progress = progressData(data);
  if (!progress) return;
  const { received, total } = progress;
  updateProgress.style.display = 'block';
  if (total !== null) {
    const percent = Math.min(100, Math.floor((received / total) * 100));
    updateProgress.classList.remove('indeterminate');
    updateProgress.setAttribute('aria-valuenow', String(percent));
    updateProgressFill.style.width = `${percent}%`;
    updateProgressText.textContent = `${percent}% · ${sizeText(Math.min(received, total))} / ${sizeText(total)}`;
  } else {
    updateProgress.classList.add('indeterminate');
    updateProgress.removeAttribute('aria-valuenow');
    updateProgressFill.style.width = '';
    updateProgressText.textContent = `${sizeText(received)} 받는 중`;
  }
}

function completeUpdateProgress() {
  if (updateProgress.style.display !== 'block' || updateProgress.classList.contains('indeterminate')) return;
  updateProgress.setAttribute('aria-valuenow', '100');
  updateProgressFill.style.width = '100%';
}

function hideUpdateProgress() {
  updateProgress.style.display = 'none';
  updateProgress.classList.remove('indeterminate');
  updateProgressFill.style.width = '0';
  updateProgressText.textContent = '';
}

// Without the bridge the engine downloads the file itself; a bare path lives on
// the primary server. Only web addresses are followed.
function downloadLocation(url) {
  const target = new URL(url, PrimaryServerOrigin);
  if (target.protocol !== 'https:' && target.protocol !== 'http:') {
    throw new Error(`다운로드 주소가 올바르지 않습니다 (${target.protocol})`);
  }
  return target.href;
}

// The disabled button marks an update under way; every later start, from the
// button or from an automatic start, does nothing until it has failed.
export async function triggerUpdate() {
  if (!updateDownloadUrl || btnUpdate.disabled) return;
  const url = updateDownloadUrl;

  btnUpdate.disabled = true;
  btnUpdate.textContent = '다운로드 및 설치 중...';
  setStatus('업데이트 진행 중', '최신 바이너리를 다운로드하고 교체 준비 중입니다...');

  try {
    const apply = nativeMethod('ApplyUpdate') || nativeMethod('UpdateAndRestart');
    if (apply) {
      await apply(url);
      completeUpdateProgress();
      statusMsg.textContent = '업데이트가 적용되었습니다. 곧 앱이 자동으로 다시 시작됩니다.';
    } else {
      window.location.href = downloadLocation(url);
    }
  } catch (err) {
    const reason = reasonText(err);
    hideUpdateProgress();
    try {
      window.alert(`업데이트 실패: ${reason}`);
    } catch {
      // A host without dialogs still gets the error state below.
    }
    btnUpdate.disabled = false;
    btnUpdate.textContent = '다시 시도';
    setStatus('업데이트 오류', `업데이트 도중 오류가 발생했습니다: ${reason}`, true);
  }
}
