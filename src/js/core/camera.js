// Camera names from the file-naming habits of common cameras, for clips whose own data
// names none. The first matching row wins; "Other" means no camera name.
const NAME_RULES = [
  [/^dji_/i, 'DJI'],
  [/^(c\d{4}|_?dsc)/i, 'Sony'],
  [/^mvi_/i, 'Canon'],
  [/^(gopr|gx|gh)\d/i, 'GoPro'],
  [/^pxl_/i, 'Pixel'],
  [/^img_/i, 'Phone'],
];

export function guessCamera(fileName) {
  const name = String(fileName ?? '');
  for (const [test, camera] of NAME_RULES) if (test.test(name)) return camera;
  return 'Other';
}
