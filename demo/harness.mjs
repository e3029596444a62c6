// Drives the demo server from desktop tests and benchmarks: starts and stops
// the real program (by its own PID), switches its mode, and tells from a
// screenshot what the client's window shows.

import { spawn, execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

// Starts `node demo/server.mjs`; resolves once it listens. `offer`
// ({file, version, rate}) makes it offer a signed next build.
export function startDemoServer({ port = 5002, host = '127.0.0.1', mode = 'online', delayMs = 5000, offer = null } = {}) {
  const args = ['--port', String(port), '--host', host, '--mode', mode, '--delay-ms', String(delayMs)];
  if (offer) args.push('--update-file', offer.file, '--update-version', offer.version, '--update-rate', String(offer.rate ?? 0));
  const child = spawn(process.execPath, [SERVER, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const origin = `http://${host}:${port}`;
  let output = '';
  return new Promise((resolve, reject) => {
    const onData = (chunk) => {
      output += chunk;
      if (output.includes('demo server: http://')) {
        child.stdout.off('data', onData);
        resolve({
          child,
          origin,
          state: () => fetch(`${origin}/__control`).then((r) => r.json()),
          control: (change) => fetch(`${origin}/__control`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(change) }).then((r) => r.json()),
          stop: () => stopDemoServer(child),
        });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.once('exit', (code) => reject(new Error(`demo server ended (${code}): ${output}`)));
  });
}

function stopDemoServer(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  return ended;
}

// Colours that only one state paints in quantity: the demo player's on-air
// band, the offline card's retry button, the checking card's badge.
const ON_AIR = '#ff2bd6';
const RETRY_BUTTON = '#1473d9';
const CHECKING_BADGE = '#38bdf8';

async function countColour(file, colour, fuzz = '8%') {
  const { stdout } = await run('convert', [file, '-fuzz', fuzz, '-fill', 'black', '+opaque', colour,
    '-fill', 'white', '-opaque', colour, '-format', '%[fx:round(mean*w*h)]', 'info:']);
  return Number(stdout.trim());
}

// "app" (the demo player in the frame), "offline" (the card with its recovery
// buttons), "checking" (the card with its blue badge) or "other" (nothing
// painted yet, or a state between these).
export async function screenState(file) {
  const [band, retry, badge] = await Promise.all([
    countColour(file, ON_AIR), countColour(file, RETRY_BUTTON), countColour(file, CHECKING_BADGE, '10%')]);
  if (band > 4000) return 'app';
  if (retry > 8000) return 'offline';
  if (badge > 80) return 'checking';
  return 'other';
}
