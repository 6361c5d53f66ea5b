/* The wide forms behind windows/compat/utf8_file_names.h. Compiled without
 * that header, so the names below are the C runtime's own. */
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

/* Each call makes a temporary UTF-16 copy of its UTF-8 name, passes it to a wide call and frees it
   before returning. A name that cannot be converted fails the call with NULL or -1 and errno set,
   before any file is touched. */
FILE* quellin_utf8_fopen(const char* path, const char* mode);
int quellin_utf8_open(const char* path, int flags, ...);
int quellin_utf8_stat(const char* path, struct stat* st);

/* A UTF-16 copy of `text`, to be freed; NULL with errno set when it is not UTF-8. */
static wchar_t* widen(const char* text) {
  /* The length -1 makes the count include the closing zero: "a.txt" gives n = 6. */
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
  if (n <= 0) {
    errno = EINVAL;
    return NULL;
  }
  wchar_t* wide = (wchar_t*)malloc((size_t)n * sizeof(wchar_t));
  if (!wide) {
    errno = ENOMEM;
    return NULL;
  }
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, n);
  return wide;
}

FILE* quellin_utf8_fopen(const char* path, const char* mode) {
  wchar_t* wide_path = widen(path);
  wchar_t* wide_mode = widen(mode);
  FILE* f = wide_path && wide_mode ? _wfopen(wide_path, wide_mode) : NULL;
  /* free accepts NULL, so this also cleans up when only one conversion succeeded. */
  free(wide_path);
  free(wide_mode);
  return f;
}

int quellin_utf8_open(const char* path, int flags, ...) {
  int mode = 0;
  /* Callers pass the third argument only with _O_CREAT; reading an absent one is undefined. */
  if (flags & _O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  wchar_t* wide = widen(path);
  int fd = wide ? _wopen(wide, flags, mode) : -1;
  free(wide);
  return fd;
}

int quellin_utf8_stat(const char* path, struct stat* st) {
  wchar_t* wide = widen(path);
  if (!wide) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  BOOL ok = GetFileAttributesExW(wide, GetFileExInfoStandard, &data);
  free(wide);
  if (!ok) {
    errno = ENOENT;
    return -1;
  }
  /* Fields not set below read as 0, a folder's st_size included. */
  memset(st, 0, sizeof *st);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    st->st_mode = _S_IFDIR | _S_IREAD | _S_IWRITE | _S_IEXEC;
  } else {
    st->st_mode = _S_IFREG | _S_IREAD | _S_IWRITE;
    /* Widened first, because shifting a 32-bit value by 32 is undefined. */
    st->st_size = (off_t)(((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow);
  }
  return 0;
}
