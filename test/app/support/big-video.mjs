// Makes a playable MP4 larger than 64 MiB from a small fixture: a `free` box of padding goes
// between `moov` and `mdat`, and every chunk offset (stco/co64) moves past it. The media data
// then sits beyond the first 64 MiB, so a player must range-request far into the file.
import { readFileSync, writeFileSync } from 'node:fs';

const CONTAINERS = new Set(['moov', 'trak', 'mdia', 'minf', 'stbl', 'edts', 'dinf', 'udta']);

function boxes(buf, start, end) {
  const out = [];
  for (let at = start; at + 8 <= end;) {
    let size = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    let header = 8;
    if (size === 1) { size = Number(buf.readBigUInt64BE(at + 8)); header = 16; }
    if (size === 0) size = end - at;
    out.push({ type, at, size, header });
    at += size;
  }
  return out;
}

function shiftOffsets(buf, start, end, delta) {
  for (const box of boxes(buf, start, end)) {
    const body = box.at + box.header;
    if (CONTAINERS.has(box.type)) shiftOffsets(buf, body, box.at + box.size, delta);
    else if (box.type === 'stco') {
      const count = buf.readUInt32BE(body + 4);
      for (let i = 0; i < count; i++) {
        const at = body + 8 + i * 4;
        const moved = buf.readUInt32BE(at) + delta;
        if (moved > 0xffffffff) throw new Error('offset does not fit stco');
        buf.writeUInt32BE(moved, at);
      }
    } else if (box.type === 'co64') {
      const count = buf.readUInt32BE(body + 4);
      for (let i = 0; i < count; i++) {
        const at = body + 8 + i * 8;
        buf.writeBigUInt64BE(buf.readBigUInt64BE(at) + BigInt(delta), at);
      }
    }
  }
}

// Writes `dest`: `source` (moov before mdat) with `padding` bytes inserted before mdat.
export function makeBigVideo(source, dest, padding = 70 * 1024 * 1024) {
  const input = readFileSync(source);
  const top = boxes(input, 0, input.length);
  const mdat = top.find((b) => b.type === 'mdat');
  const moov = top.find((b) => b.type === 'moov');
  if (!mdat || !moov || moov.at > mdat.at) throw new Error(`${source}: needs moov before mdat`);
  const head = Buffer.from(input.subarray(0, mdat.at));
  shiftOffsets(head, moov.at, moov.at + moov.size, padding);
  const free = Buffer.alloc(padding);
  free.writeUInt32BE(padding, 0);
  free.write('free', 4, 'latin1');
  writeFileSync(dest, Buffer.concat([head, free, input.subarray(mdat.at)]));
  return head.length + padding + (input.length - mdat.at);
}
