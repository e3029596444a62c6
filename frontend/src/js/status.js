// The launcher card's status display. Every change of badge, message and the
// card's visible parts goes through setStatus.

export const orbelFrame = document.getElementById('orbelFrame');
export const statusMsg = document.getElementById('statusMsg');
export const countdownWrap = document.getElementById('countdownWrap');
export const countdownFill = document.getElementById('countdownFill');
export const updateBox = document.getElementById('updateBox');
export const updateTitle = document.getElementById('updateTitle');
export const updateNotes = document.getElementById('updateNotes');
export const btnUpdate = document.getElementById('btnUpdate');
export const updateProgress = document.getElementById('updateProgress');
export const updateProgressFill = document.getElementById('updateProgressFill');
export const updateProgressText = document.getElementById('updateProgressText');

const statusBadge = document.getElementById('statusBadge');
const badgeText = document.getElementById('badgeText');
const spinner = document.getElementById('spinner');
const progressWrap = document.getElementById('progressWrap');
const errorActions = document.getElementById('errorActions');

// Which parts of the card each display state shows.
const DISPLAY = {
  normal: { badgeClass: 'status-badge', spinner: 'inline-block', progress: 'block', countdown: 'none', actions: 'none' },
  error: { badgeClass: 'status-badge error', spinner: 'none', progress: 'none', countdown: 'block', actions: 'flex' },
  success: { badgeClass: 'status-badge success', spinner: 'none', progress: 'none', countdown: 'none', actions: 'none' },
};

// Texts are set as text: markup in a server's message is shown, never run.
export function setStatus(badge, msg, isError = false, isSuccess = false) {
  badgeText.textContent = badge == null ? '' : String(badge);
  statusMsg.textContent = msg == null ? '' : String(msg);
  const display = isError ? DISPLAY.error : isSuccess ? DISPLAY.success : DISPLAY.normal;
  statusBadge.className = display.badgeClass;
  spinner.style.display = display.spinner;
  progressWrap.style.display = display.progress;
  countdownWrap.style.display = display.countdown;
  errorActions.style.display = display.actions;
}
