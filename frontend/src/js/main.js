// The launcher page's start: listeners and buttons are wired when the script
// runs; the connection starts on the load event.

import { installKeyHandler, retryConnect, trySwitchServer } from './connection.js';
import { initLauncher, onFrameMessage } from './frame.js';
import { btnUpdate } from './status.js';
import { triggerUpdate } from './update.js';

installKeyHandler();
window.addEventListener('message', onFrameMessage);
window.addEventListener('load', initLauncher);

btnUpdate.addEventListener('click', () => triggerUpdate());
for (const button of document.querySelectorAll('#errorActions button')) {
  button.addEventListener('click', () => {
    if (button.dataset.action === 'retry') retryConnect(true);
    else trySwitchServer(Number(button.dataset.index));
  });
}
