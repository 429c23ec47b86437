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

// Camera name from make and model: the make's first word is left out when the model
// already begins with it ("Canon" + "Canon EOS 1300D").
export function cameraName(make, model) {
  if (!model) return null;
  const brand = make ? make.split(' ')[0] : '';
  if (model.toLowerCase().startsWith(brand.toLowerCase())) return model;
  return `${brand} ${model}`.trim();
}
