// The functions zqtx.wasm imports from the package's loader (js/core.js
// supplies them), declared here so that the linker takes them for imports.
mergeInto(LibraryManager.library, {
  zw_rows: function (first, count, rows, stride) {},
  zw_begin: function (width, height) {},
  zw_band: function (y, count, rgba, stride) {},
});
