// Access to the shell's bridge. Anything under window.bridge may be missing
// (a plain browser, a shell still starting), so every read is guarded.

export function nativeApp() {
  try {
    const app = window.bridge && window.bridge.main && window.bridge.main.App;
    return app && (typeof app === 'object' || typeof app === 'function') ? app : null;
  } catch {
    return null;
  }
}

// The bound method `name` as a function, or null when the bridge lacks it.
export function nativeMethod(name) {
  const app = nativeApp();
  try {
    return app && typeof app[name] === 'function' ? app[name].bind(app) : null;
  } catch {
    return null;
  }
}

// The shell's event subscription, or null when it is not offered.
export function shellEventSubscription() {
  try {
    const events = window.bridge && window.bridge.events;
    return events && typeof events.on === 'function' ? events.on.bind(events) : null;
  } catch {
    return null;
  }
}

// A rejection reason as the user reads it: the native message, not "Error: ...".
export function reasonText(reason) {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  try {
    return String(reason);
  } catch {
    return '';
  }
}

// A value from an outside answer shown as text: texts and numbers only, cut to
// `limit` characters, so a hostile or broken answer cannot flood the card.
export function plainText(value, limit) {
  let text = '';
  if (typeof value === 'string') text = value;
  else if (typeof value === 'number' && Number.isFinite(value)) text = String(value);
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
