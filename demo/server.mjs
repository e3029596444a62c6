// The demo hosted application and local server: what the client's third
// endpoint (127.0.0.1:5002) expects, so that the client is usable out of the
// box and its failure paths can be driven by hand and by tests.
//
//   node demo/server.mjs [--port 5002] [--host 127.0.0.1] [--mode online|offline|502|503|504|slow] [--delay-ms 5000]
//                        [--update-file <signed next build> --update-version 1.2.7 [--update-rate <bytes/s>]]
//
// Routes:
//   GET|HEAD /orbel?native=1         the demo player, speaking the frame protocol
//   GET      /api/update/check       the update answer: no update unless set by the control API, or
//                                    unless --update-file offers a build whose version is newer than
//                                    the asking client's current_version
//   GET      /static/download/Orbel.exe   the offered build (--update-file), streamed at --update-rate
//                                    bytes a second when given (so the progress can be watched); else 404
//   GET|POST /__control              read or change the mode (never affected by it); only for
//                                    tools on this machine: no Origin but the server's own
//                                    loopback origin, a loopback Host, a JSON body
//                                    (Content-Type application/json) of at most 64 KiB:
//            {"mode":"offline"}      resets every other connection (a dead server)
//            {"mode":"502"|"503"|"504"}  answers every other request with that status
//            {"mode":"slow","delayMs":5000}  answers every other request after a delay
//            {"mode":"online"}       back to normal
//            {"update":{...}|null}   the update answer's fields (merged over "no update"), or the default again
//            GET answers {mode, delayMs, update, checks, downloads}: the current_version of each
//            update check so far, and the start and end (ms since 1970) of each download of the offer
// Every answer but the control route's admits any origin: the launcher page's
// own fetches come from the shell's origin (app://orbel) as CORS requests. A
// request that cannot be understood gets a 400; the server keeps serving.

import { createServer } from 'node:http';
import { createReadStream, readFileSync, statSync } from 'node:fs';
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

function versionParts(text) {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(String(text ?? ''));
  return m ? m.slice(1).map(Number) : null;
}

function isNewer(offered, current) {
  const a = versionParts(offered);
  const b = versionParts(current) ?? [1, 0, 0];
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}

// The offered build, in blocks of 64 KiB, paced to `rate` bytes a second.
function streamOffer(req, res, offer) {
  const size = statSync(offer.file).size;
  res.writeHead(200, { ...corsHeaders(), 'Content-Type': 'application/octet-stream', 'Content-Length': size });
  if (req.method === 'HEAD') return res.end();
  const stream = createReadStream(offer.file, { highWaterMark: 64 * 1024 });
  res.on('close', () => stream.destroy());
  if (!offer.rate) return stream.pipe(res);
  const started = Date.now();
  let sent = 0;
  stream.on('data', (block) => {
    stream.pause();
    sent += block.length;
    const due = started + (sent / offer.rate) * 1000;
    setTimeout(() => {
      if (res.destroyed) return;
      if (res.write(block)) stream.resume();
      else res.once('drain', () => stream.resume());
    }, Math.max(0, due - Date.now()));
  });
  stream.on('end', () => setTimeout(() => res.end(), Math.max(0, started + (sent / offer.rate) * 1000 - Date.now()) + 1));
  stream.on('error', () => res.destroy());
}

const CONTROL_BODY_LIMIT = 64 * 1024;

class RequestError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Reads at most `limit` bytes of the body. Past the limit nothing more is
// read: the caller answers and the connection is closed.
function readBody(req, limit = CONTROL_BODY_LIMIT) {
  return new Promise((resolve, reject) => {
    const tooLarge = () => new RequestError(413, `the body is larger than ${limit} bytes`);
    if (Number(req.headers['content-length']) > limit) return reject(tooLarge());
    const chunks = [];
    let size = 0;
    const onData = (chunk) => {
      size += chunk.length;
      if (size > limit) {
        req.off('data', onData);
        req.pause();
        reject(tooLarge());
        return;
      }
      chunks.push(chunk);
    };
    req.on('data', onData);
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

const isLoopbackName = (host) => host === '127.0.0.1' || host === 'localhost' || host === '[::1]';

// The control route changes what the server answers, so it takes requests
// only from this machine's tools: a page elsewhere (or one that rebinds its
// own name to 127.0.0.1) must not steer it. Browsers send Origin with every
// cross-site POST and with every preflight; tools send none.
function controlRefusal(req, port) {
  const host = req.headers.host;
  if (host !== undefined) {
    const m = /^(\[[^\]]*\]|[^:]*)(?::(\d+))?$/.exec(host);
    if (!m || !isLoopbackName(m[1].toLowerCase()) || (m[2] !== undefined && Number(m[2]) !== port))
      return new RequestError(403, 'the control route answers only requests to a loopback address');
  }
  const origin = req.headers.origin;
  if (origin !== undefined) {
    const own = ['127.0.0.1', 'localhost', '[::1]'].map((h) => `http://${h}:${port}`);
    if (!own.includes(origin)) return new RequestError(403, `the control route refuses requests from ${origin}`);
  }
  if (req.method === 'POST') {
    const type = String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/json') return new RequestError(415, 'the control route takes application/json');
  } else if (req.method !== 'GET' && req.method !== 'HEAD') {
    return new RequestError(405, `the control route does not take ${req.method}`);
  }
  return null;
}

// `offer`: {file, version, rate?}: a signed build of the next release that
// the update check offers to older clients.
export function createDemoServer({ mode = 'online', delayMs = 5000, offer = null } = {}) {
  const state = { mode, delayMs, update: null, checks: [], downloads: [] };
  if (offer && !versionParts(offer.version)) throw new Error(`not a version a.b.c: ${offer.version}`);

  function updateAnswer(url) {
    state.checks.push(url.searchParams.get('current_version'));
    if (state.update || !offer) return { ...NO_UPDATE, ...(state.update || {}) };
    const current = url.searchParams.get('current_version');
    if (!isNewer(offer.version, current)) return { ...NO_UPDATE, latest_version: offer.version };
    const [major, minor, patch] = versionParts(offer.version);
    return {
      ...NO_UPDATE,
      latest_version: offer.version,
      version_code: major * 100 + minor * 10 + patch,
      has_update: true,
      download_url: '/static/download/Orbel.exe',
      file_name: 'Orbel.exe',
      file_size: statSync(offer.file).size,
      release_notes: `데모 업데이트: ${current ?? '?'} → ${offer.version}\n같은 소스에서 빌드하고 데모 인증서로 서명한 다음 빌드입니다.`,
    };
  }

  function applyControl(change) {
    if (change === null || typeof change !== 'object' || Array.isArray(change)) throw new Error('expected a JSON object');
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

  // Answers of the control route carry no CORS header: no page may read them.
  function controlAnswer(res, status, value) {
    const body = JSON.stringify(value);
    const headers = { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(body), 'Cache-Control': 'no-store' };
    // A body left unread is not drained: the connection ends with this answer.
    if (status === 413) headers.Connection = 'close';
    res.writeHead(status, headers);
    res.end(body);
    if (status === 413) res.once('finish', () => res.socket?.destroySoon());
  }

  async function control(req, res, port) {
    try {
      const refusal = controlRefusal(req, port);
      if (refusal) throw refusal;
      if (req.method === 'POST') {
        let change;
        try {
          change = JSON.parse((await readBody(req)) || '{}');
        } catch (err) {
          throw err instanceof RequestError ? err : new RequestError(400, 'the body is not JSON');
        }
        try {
          applyControl(change);
        } catch (err) {
          throw new RequestError(400, err.message);
        }
      }
    } catch (err) {
      if (!(err instanceof RequestError)) throw err;
      controlAnswer(res, err.status, { error: err.message });
      return;
    }
    controlAnswer(res, 200, { mode: state.mode, delayMs: state.delayMs, update: state.update, checks: state.checks, downloads: state.downloads });
  }

  function serveApp(req, res, url) {
    if (url.pathname === '/orbel' || url.pathname === '/orbel/') {
      send(res, 200, 'text/html; charset=utf-8', PLAYER_HTML);
    } else if (url.pathname === '/api/update/check') {
      sendJson(res, 200, updateAnswer(url));
    } else if (url.pathname === '/static/download/Orbel.exe' && offer) {
      const download = { startedAt: Date.now(), endedAt: null, complete: false };
      state.downloads.push(download);
      res.once('finish', () => { download.endedAt = Date.now(); download.complete = true; });
      res.once('close', () => { download.endedAt ??= Date.now(); });
      streamOffer(req, res, offer);
    } else if (url.pathname === '/static/download/Orbel.exe') {
      send(res, 404, 'text/plain; charset=utf-8', 'no build available\n');
    } else {
      send(res, 404, 'text/plain; charset=utf-8', 'not found\n');
    }
  }

  async function handle(req, res) {
    let url;
    try {
      url = new URL(req.url, 'http://demo.invalid');
    } catch {
      send(res, 400, 'text/plain; charset=utf-8', 'bad request target\n');
      return;
    }
    if (url.pathname === '/__control') return control(req, res, server.address()?.port);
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
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((err) => {
      console.error(`demo server: ${req.method} ${JSON.stringify(req.url)}: ${err.message}`);
      if (!res.headersSent) send(res, 500, 'text/plain; charset=utf-8', 'internal error\n');
      else res.destroy();
    });
  });
  // A request must arrive whole within these limits (the slow mode delays only answers).
  server.headersTimeout = 10_000;
  server.requestTimeout = 15_000;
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
      'update-file': { type: 'string' },
      'update-version': { type: 'string' },
      'update-rate': { type: 'string' },
    },
  });
  if (!MODES.has(values.mode)) {
    console.error(`demo server: unknown mode ${values.mode}`);
    process.exit(2);
  }
  const offer = values['update-file']
    ? { file: values['update-file'], version: values['update-version'] ?? '', rate: Number(values['update-rate'] ?? 0) }
    : null;
  const server = createDemoServer({ mode: values.mode, delayMs: Number(values['delay-ms']), offer });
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
