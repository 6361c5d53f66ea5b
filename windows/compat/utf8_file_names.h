/* Windows build of the C libraries that open files by name (the workbook
 * writer, its zip writer and its temp files): the names they are given are
 * UTF-8, as everywhere in this program, so their narrow file calls, which the
 * C runtime would read in the ANSI code page, go through these wide forms. */
#pragma once

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

FILE* quellin_utf8_fopen(const char* path, const char* mode);
int quellin_utf8_open(const char* path, int flags, ...);
/* Fills st_mode (folder or file) and st_size only. */
int quellin_utf8_stat(const char* path, struct stat* st);

#ifdef __cplusplus
}
#endif

#define fopen quellin_utf8_fopen
#define _open quellin_utf8_open
#define stat(path, st) quellin_utf8_stat(path, st)
