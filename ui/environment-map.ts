// The HDR environment map that lights the 3-D preview, made at build time (no picture is copied
// in): an equirectangular studio of a bright sky, a soft key light and a darker floor, written as
// a Radiance RGBE file with flat scanlines.

const WIDTH = 512;
const HEIGHT = 256;

type Rgb = [number, number, number];

function radiance(u: number, v: number): Rgb {
  // v = 0 at the zenith, 1 at the nadir; u around the horizon.
  const elevation = (0.5 - v) * Math.PI;
  const azimuth = u * 2 * Math.PI;
  const up = Math.sin(elevation);
  let rgb: Rgb;
  if (up >= 0) {
    const horizon: Rgb = [1.0, 0.95, 0.88];
    const zenith: Rgb = [0.55, 0.7, 1.0];
    const t = Math.pow(up, 0.6);
    rgb = [0, 1, 2].map((i) => horizon[i]! * (1 - t) + zenith[i]! * t) as Rgb;
  } else {
    const t = Math.min(1, -up * 4);
    rgb = [0.35 - 0.2 * t, 0.33 - 0.19 * t, 0.3 - 0.17 * t];
  }
  // A soft key light up and to one side, and a dimmer fill opposite it.
  const lobe = (az: number, el: number, width: number, power: number) => {
    const cos = Math.cos(elevation) * Math.cos(el) * Math.cos(azimuth - az) + Math.sin(elevation) * Math.sin(el);
    return power * Math.exp((cos - 1) / width);
  };
  const key = lobe(0.8, 0.7, 0.02, 12);
  const fill = lobe(3.9, 0.3, 0.08, 1.5);
  return [rgb[0] + key + fill, rgb[1] + key + fill * 0.95, rgb[2] + key * 0.95 + fill * 0.9];
}

function rgbe([r, g, b]: Rgb): [number, number, number, number] {
  const max = Math.max(r, g, b);
  if (max < 1e-32) return [0, 0, 0, 0];
  const exponent = Math.ceil(Math.log2(max));
  const scale = 256 / Math.pow(2, exponent);
  const byte = (c: number) => Math.min(255, Math.floor(c * scale));
  return [byte(r), byte(g), byte(b), exponent + 128];
}

export function environmentMapHdr(): Uint8Array {
  const header = new TextEncoder().encode(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${HEIGHT} +X ${WIDTH}\n`);
  const out = new Uint8Array(header.length + WIDTH * HEIGHT * 4);
  out.set(header);
  let at = header.length;
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      out.set(rgbe(radiance((x + 0.5) / WIDTH, (y + 0.5) / HEIGHT)), at);
      at += 4;
    }
  }
  return out;
}
