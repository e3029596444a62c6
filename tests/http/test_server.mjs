// Fault-injecting HTTP and HTTPS server for the HTTP client tests.
// Routes nest: /redirect/2/status/503 redirects twice, then answers 503; any
// path tail the route does not use is ignored (so an origin with a route
// prefix works for the update check's fixed path).
//   /status/N        answer N with an empty body, no Location
//   /redirect/N/...  302 to /redirect/N-1/...; /redirect/0/... serves the rest
//   /location/B64    302 whose Location is the base64url-decoded text (may be empty)
//   /slow/MS/...     wait MS before serving the rest
//   /trickle         200, 100-byte body, one byte every 100 ms
//   /reset           200, body cut by a TCP reset after a few bytes
//   /huge/N          200 with an N-byte body, sent as fast as it is read
//   /body/B64        200 with the base64url-decoded body
//   /record/ID       204; remembers the request line and headers under ID
//   /last/ID         the remembered request as JSON
//   /connections     JSON {"accepted": n}: connections accepted so far
//   /file/NAME       200 with the file NAME of $ORBEL_TEST_FILES_DIR (404 if none), with its length
//   /chunked/NAME    the same without a length (chunked)
//   /cut/N           200 announcing 2N bytes; N are sent, then the connection is closed
//   /stall/N         200 announcing 2N bytes; N are sent, then nothing more
// Writes "<http port> <https port>\n" to --ports once both listen.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const recorded = new Map();
let accepted = 0;

function serve(req, res, segments) {
  const [route, arg, ...rest] = segments;
  switch (route) {
    case 'status': {
      const status = Number(arg);
      res.writeHead(status, status === 204 || status === 304 ? {} : { 'Content-Length': 0 });
      res.end(); return;
    }
    case 'redirect': {
      const n = Number(arg);
      if (n <= 0) return serve(req, res, rest);
      const query = req.url.includes('?') ? req.url.slice(req.url.indexOf('?')) : '';
      res.writeHead(302, { Location: `/redirect/${n - 1}/${rest.join('/')}${query}`, 'Content-Length': 0 });
      res.end(); return;
    }
    case 'location':
      res.writeHead(302, { Location: Buffer.from(arg ?? '', 'base64url').toString(), 'Content-Length': 0 });
      res.end(); return;
    case 'slow': {
      const timer = setTimeout(() => serve(req, res, rest), Number(arg));
      res.on('close', () => clearTimeout(timer));
      return;
    }
    case 'trickle': {
      res.writeHead(200, { 'Content-Length': 100 });
      let sent = 0;
      const timer = setInterval(() => {
        if (res.destroyed || sent === 100) return clearInterval(timer);
        res.write(' '); sent++;
        if (sent === 100) res.end();
      }, 100);
      res.on('close', () => clearInterval(timer));
      return;
    }
    case 'reset':
      res.writeHead(200, { 'Content-Length': 100000 });
      res.write('{"app": "orbel", ');
      setTimeout(() => req.socket.resetAndDestroy(), 50);
      return;
    case 'huge': {
      let left = Number(arg);
      res.writeHead(200, { 'Content-Length': left });
      const block = Buffer.alloc(64 * 1024, 'x');
      const pump = () => {
        while (left > 0 && !res.destroyed) {
          const piece = left >= block.length ? block : block.subarray(0, left);
          left -= piece.length;
          if (!res.write(piece)) return res.once('drain', pump);
        }
        if (left === 0) res.end();
      };
      pump();
      return;
    }
    case 'body': {
      const body = Buffer.from(arg ?? '', 'base64url');
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
      res.end(body); return;
    }
    case 'record':
      recorded.set(arg, { method: req.method, url: req.url, headers: req.rawHeaders });
      res.writeHead(204); res.end(); return;
    case 'last': {
      const body = JSON.stringify(recorded.get(arg) ?? null);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body); return;
    }
    case 'connections': {
      const body = JSON.stringify({ accepted });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
      res.end(body); return;
    }
    case 'file':
    case 'chunked': {
      const dir = process.env.ORBEL_TEST_FILES_DIR;
      const name = decodeURIComponent(arg ?? '');
      let body = null;
      try {
        if (dir && name && !name.includes('/') && !name.includes('..')) body = fs.readFileSync(`${dir}/${name}`);
      } catch { body = null; }
      if (!body) { res.writeHead(404, { 'Content-Length': 0 }); res.end(); return; }
      if (route === 'file') res.writeHead(200, { 'Content-Length': body.length });
      else res.writeHead(200, { 'Transfer-Encoding': 'chunked' });
      res.end(body); return;
    }
    case 'cut':
    case 'stall': {
      const n = Number(arg);
      res.writeHead(200, { 'Content-Length': 2 * n });
      res.write(Buffer.alloc(n, 'x'), () => {
        if (route === 'cut') setTimeout(() => req.socket.end(), 50);
      });
      return;
    }
    default:
      res.writeHead(200, { 'Content-Length': 0 }); res.end();
  }
}

function handler(req, res) {
  res.on('error', () => {});
  const path = req.url.split('?')[0];
  serve(req, res, path.split('/').filter((s) => s.length > 0));
}

function listen(server) {
  server.on('connection', (socket) => { accepted++; socket.setNoDelay(true); socket.on('error', () => {}); });
  server.on('tlsClientError', () => {});
  server.on('clientError', (_err, socket) => socket.destroy());
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

const plain = http.createServer(handler);
const secure = https.createServer({ key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) }, handler);
const ports = [await listen(plain), await listen(secure)];
fs.writeFileSync(args.ports + '.tmp', ports.join(' ') + '\n');
fs.renameSync(args.ports + '.tmp', args.ports);
