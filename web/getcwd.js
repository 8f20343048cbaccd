// The page is built without a file system (-sFILESYSTEM=0), so nothing can
// change its working directory: getcwd answers "/", as the root of one
// would, and raylib's start-up line that names it stays the same.
mergeInto(LibraryManager.library, {
  __syscall_getcwd: function (buf, size) {
    if (size < 2) return -{{{ cDefine('ERANGE') }}};
    HEAPU8[buf] = 47; // "/"
    HEAPU8[buf + 1] = 0;
    return buf;
  },
});
