// The demo hosted application and local server: what the client's third
// endpoint (127.0.0.1:5002) expects, so that the client is usable out of the
// box and its failure paths can be driven by hand and by tests.
//
//   node demo/server.mjs [--port 5002] [--host 127.0.0.1] [--mode online|offline|502|503|504|slow] [--delay-ms 5000]
//
// Routes:
//   GET|HEAD /orbel?native=1         the demo player, speaking the frame protocol
//   GET      /api/update/check       the update answer (no update unless set by the control API)
//   GET      /static/download/Orbel.exe   404: no build to hand out yet
//   GET|POST /__control              read or change the mode (never affected by it):
//            {"mode":"offline"}      resets every other connection (a dead server)
//            {"mode":"502"|"503"|"504"}  answers every other request with that status
//            {"mode":"slow","delayMs":5000}  answers every other request after a delay
//            {"mode":"online"}       back to normal
//            {"update":{...}|null}   the update answer's fields (merged over "no update"), or the default again
// Every answer admits any origin: the launcher page's own fetches come from the
// shell's origin (app://orbel) as CORS requests.

import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { pathToFileURL } from 'node:url';

const PLAYER_HTML = readFileSync(new URL('./player.html', import.meta.url));
const MODES = new Set(['online', 'offline', '502', '503', '504', 'slow']);
const STATUS_TEXT = { 502: 'Bad Gateway', 503: 'Service Unavailable', 504: 'Gateway Timeout' };

const NO_UPDATE = Object.freeze({
  app: 'music',
  platform: 'desktop',
  latest_version: '',
  version_code: 0,
  has_update: false,
  download_url: '',
  file_name: '',
  file_size: 0,
  release_notes: '',
  force_update: false,
});

function corsHeaders() {
  return {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Methods': 'GET, HEAD, POST, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type, Cache-Control',
    'Cache-Control': 'no-store',
  };
}

function send(res, status, type, body) {
  res.writeHead(status, { ...corsHeaders(), 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function sendJson(res, status, value) {
  send(res, status, 'application/json; charset=utf-8', JSON.stringify(value));
}

function readBody(req, limit = 64 * 1024) {
  return new Promise((resolve, reject) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => {
      body += chunk;
      if (body.length > limit) reject(new Error('body too large'));
    });
    req.on('end', () => resolve(body));
    req.on('error', reject);
  });
}

export function createDemoServer({ mode = 'online', delayMs = 5000 } = {}) {
  const state = { mode, delayMs, update: null };

  function applyControl(change) {
    if (change === null || typeof change !== 'object') throw new Error('expected a JSON object');
    if ('mode' in change) {
      if (!MODES.has(String(change.mode))) throw new Error(`unknown mode ${JSON.stringify(change.mode)}`);
      state.mode = String(change.mode);
    }
    if ('delayMs' in change) {
      const delay = Number(change.delayMs);
      if (!Number.isFinite(delay) || delay < 0) throw new Error('delayMs must be a number of milliseconds');
      state.delayMs = delay;
    }
    if ('update' in change) {
      if (change.update !== null && typeof change.update !== 'object') throw new Error('update must be an object or null');
      state.update = change.update;
    }
  }

  async function control(req, res) {
    if (req.method === 'POST') {
      try {
        applyControl(JSON.parse((await readBody(req)) || '{}'));
      } catch (err) {
        sendJson(res, 400, { error: err.message });
        return;
      }
    }
    sendJson(res, 200, { mode: state.mode, delayMs: state.delayMs, update: state.update });
  }

  function serveApp(req, res, url) {
    if (url.pathname === '/orbel' || url.pathname === '/orbel/') {
      send(res, 200, 'text/html; charset=utf-8', PLAYER_HTML);
    } else if (url.pathname === '/api/update/check') {
      sendJson(res, 200, { ...NO_UPDATE, ...(state.update || {}) });
    } else if (url.pathname === '/static/download/Orbel.exe') {
      send(res, 404, 'text/plain; charset=utf-8', 'no build available\n');
    } else {
      send(res, 404, 'text/plain; charset=utf-8', 'not found\n');
    }
  }

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://demo.invalid');
    if (url.pathname === '/__control') return control(req, res);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, corsHeaders());
      res.end();
      return;
    }

    switch (state.mode) {
      case 'offline':
        req.socket.destroy();
        return;
      case '502':
      case '503':
      case '504':
        send(res, Number(state.mode), 'text/plain; charset=utf-8', `${state.mode} ${STATUS_TEXT[state.mode]}\n`);
        return;
      case 'slow':
        await new Promise((resolve) => setTimeout(resolve, state.delayMs));
        if (res.destroyed) return;
        break;
      default:
        break;
    }
    serveApp(req, res, url);
  });
  server.state = state;
  return server;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '5002' },
      host: { type: 'string', default: '127.0.0.1' },
      mode: { type: 'string', default: 'online' },
      'delay-ms': { type: 'string', default: '5000' },
    },
  });
  if (!MODES.has(values.mode)) {
    console.error(`demo server: unknown mode ${values.mode}`);
    process.exit(2);
  }
  const server = createDemoServer({ mode: values.mode, delayMs: Number(values['delay-ms']) });
  server.on('error', (err) => {
    console.error(`demo server: ${err.message}`);
    process.exit(1);
  });
  server.listen(Number(values.port), values.host, () => {
    const { address, port } = server.address();
    console.log(`demo server: http://${address}:${port}/orbel?native=1 (mode ${server.state.mode})`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
