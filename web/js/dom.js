// What the browser entry points share: decodeToImageData and the
// <zqtx-img> element.
// The decoder the element uses: that of the entry point imported first.
let decode = null;

/**
 * decodeToImageData over a package's decode, and <zqtx-img> defined with it
 * unless an entry point imported before has defined it.
 */
export function withDom(codec) {
  decode ??= codec.decode;
  if (globalThis.customElements && !customElements.get('zqtx-img')) {
    customElements.define('zqtx-img', ZqtxImageElement);
  }
  return (bytes) => {
    const { width, height, data } = codec.decode(bytes);
    return new ImageData(data, width, height);
  };
}

function decodeToImageData(bytes) {
  const { width, height, data } = decode(bytes);
  return new ImageData(data, width, height);
}

const HTMLElementBase = globalThis.HTMLElement ?? class {};

/**
 * <zqtx-img src="picture.zqtx" alt="..." width height>: fetches and decodes
 * the file and draws it into a canvas that takes the picture's size, or the
 * width and height given, as an <img> does. `alt` names the picture to
 * assistive technology and is shown when it cannot be drawn. Fires `load`
 * once drawn and `error` (detail: the error) when fetching or decoding fails.
 */
export class ZqtxImageElement extends HTMLElementBase {
  static get observedAttributes() {
    return ['src', 'alt', 'width', 'height'];
  }

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = '<style>:host{display:inline-block}canvas{display:block;width:100%;height:100%}' +
      '.alt{font:inherit}[hidden]{display:none}</style><canvas part="canvas" role="img"></canvas>' +
      '<span class="alt" part="alt" hidden></span>';
    this._canvas = root.querySelector('canvas');
    this._alt = root.querySelector('.alt');
    this._request = 0;
    this.naturalWidth = 0;
    this.naturalHeight = 0;
    this.complete = false;
  }

  get src() {
    return this.getAttribute('src') ?? '';
  }

  set src(value) {
    this.setAttribute('src', value);
  }

  get alt() {
    return this.getAttribute('alt') ?? '';
  }

  set alt(value) {
    this.setAttribute('alt', value);
  }

  connectedCallback() {
    this._label();
    if (!this._started && this.hasAttribute('src')) this._load();
  }

  attributeChangedCallback(name, before, after) {
    if (name === 'alt') this._label();
    else if (name === 'src' && before !== after && this.isConnected) this._load();
    else if (name === 'width' || name === 'height') this._size();
  }

  _label() {
    this._canvas.setAttribute('aria-label', this.alt);
    this._alt.textContent = this.alt;
  }

  _size() {
    const w = this.getAttribute('width'), h = this.getAttribute('height');
    const nw = this.naturalWidth, nh = this.naturalHeight;
    let cssW = w !== null ? Number(w) : null, cssH = h !== null ? Number(h) : null;
    if (cssW === null && cssH === null) [cssW, cssH] = [nw, nh];
    else if (cssW === null) cssW = nh ? Math.round((cssH * nw) / nh) : 0;
    else if (cssH === null) cssH = nw ? Math.round((cssW * nh) / nw) : 0;
    this.style.width = `${cssW}px`;
    this.style.height = `${cssH}px`;
  }

  async _load() {
    this._started = true;
    const request = ++this._request;
    this.complete = false;
    const src = this.src;
    try {
      const response = await fetch(src);
      if (!response.ok) throw new Error(`${src}: ${response.status} ${response.statusText}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (request !== this._request) return;
      const image = decodeToImageData(bytes);
      this._canvas.width = image.width;
      this._canvas.height = image.height;
      this._canvas.getContext('2d').putImageData(image, 0, 0);
      this.naturalWidth = image.width;
      this.naturalHeight = image.height;
      this._canvas.hidden = false;
      this._alt.hidden = true;
      this._size();
      this.complete = true;
      this.dispatchEvent(new Event('load'));
    } catch (error) {
      if (request !== this._request) return;
      this.naturalWidth = this.naturalHeight = 0;
      this._canvas.hidden = true;
      this._alt.hidden = false;
      this.style.width = this.style.height = '';
      this.complete = true;
      this.dispatchEvent(new CustomEvent('error', { detail: error }));
    }
  }

  /** The pixels drawn, as the canvas holds them (for tests and tools). */
  get canvas() {
    return this._canvas;
  }
}
