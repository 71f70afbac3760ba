// Sizes and positions in logical pixels (device-independent), as the window operations take them.

function finite(value, name) {
  const n = Number(value);
  if (!Number.isFinite(n)) throw new TypeError(`${name} must be a finite number`);
  return n;
}

export class LogicalSize {
  constructor(width, height) {
    this.type = "Logical";
    this.width = finite(width, "width");
    this.height = finite(height, "height");
  }
}

export class LogicalPosition {
  constructor(x, y) {
    this.type = "Logical";
    this.x = finite(x, "x");
    this.y = finite(y, "y");
  }
}
