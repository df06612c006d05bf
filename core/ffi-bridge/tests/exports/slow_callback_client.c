/* A front end written in C whose on_results takes about a second: it submits
 * one query, releases the engine while that batch is still being taken, and
 * returns from main at once, so the process exits with the search still
 * under way. With "--wait" it waits instead for the callback object to be
 * freed and reports how often that happened.
 *
 * Usage: kv_slow_callback_client DATA_DIR [--wait]
 * Exit status 0 when every call succeeded (and, with --wait, the callback
 * object was freed exactly once after the only batch). */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kelvane_core_ffi.h"

/* C sees only the fixed functions; the method is declared here as the
 * interface lays it out: the handle, the encoded QueryRequest, the status. */
KELVANE_CORE_API void kelvane_core_fn_method_searchengine_submit_query(KelvaneEngineHandle handle, FfiBuffer req,
                                                                       FfiCallStatus* status);

static pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cv = PTHREAD_COND_INITIALIZER;
static int g_batches = 0;
static int g_frees = 0;

static void drop(FfiBuffer b) {
  FfiCallStatus st = {0, {0, 0, NULL}};
  ffi_kelvane_core_buffer_free(b, &st);
}

static void on_results(uint64_t handle, FfiBuffer value, void* slot, FfiCallStatus* status) {
  (void)handle;
  (void)slot;
  (void)status;
  drop(value);
  pthread_mutex_lock(&g_mu);
  ++g_batches;
  pthread_cond_broadcast(&g_cv);
  pthread_mutex_unlock(&g_mu);
  /* The slow part: a front end busy with the batch. */
  struct timespec busy = {1, 0};
  nanosleep(&busy, NULL);
}

static void on_other(uint64_t handle, FfiBuffer value, void* slot, FfiCallStatus* status) {
  (void)handle;
  (void)slot;
  (void)status;
  drop(value);
}

static void free_callback(uint64_t handle) {
  (void)handle;
  pthread_mutex_lock(&g_mu);
  ++g_frees;
  pthread_cond_broadcast(&g_cv);
  pthread_mutex_unlock(&g_mu);
}

static const SearchCallbackTable kTable = {on_results, on_other, on_other, on_other, free_callback};

/* ---- big-endian argument bytes ---- */

struct Out {
  uint8_t data[4096];
  size_t len;
};

static void put_u32(struct Out* o, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) o->data[o->len++] = (uint8_t)(x >> shift);
}
static void put_u64(struct Out* o, uint64_t x) {
  put_u32(o, (uint32_t)(x >> 32));
  put_u32(o, (uint32_t)x);
}
static void put_str(struct Out* o, const char* s) {
  const size_t n = strlen(s);
  put_u32(o, (uint32_t)n);
  memcpy(o->data + o->len, s, n);
  o->len += n;
}

static int failed(const char* what, FfiCallStatus* st) {
  if (st->code == 0) return 0;
  fprintf(stderr, "%s failed with status %d\n", what, (int)st->code);
  drop(st->error_buf);
  return 1;
}

static FfiBuffer to_buffer(const struct Out* o) {
  FfiCallStatus st = {0, {0, 0, NULL}};
  FfiBytes view = {(int32_t)o->len, o->data};
  FfiBuffer b = ffi_kelvane_core_buffer_from_bytes(view, &st);
  if (failed("buffer_from_bytes", &st)) exit(2);
  return b;
}

int main(int argc, char** argv) {
  if (argc < 2 || strlen(argv[1]) > 2000) {
    fprintf(stderr, "usage: %s DATA_DIR [--wait]\n", argv[0]);
    return 2;
  }
  const int wait_for_free = argc > 2 && strcmp(argv[2], "--wait") == 0;
  kelvane_core_fn_init_callback_vtable_searchcallback(&kTable);

  struct Out config = {{0}, 0};
  put_str(&config, argv[1]);
  put_str(&config, "en_US");
  FfiCallStatus st = {0, {0, 0, NULL}};
  KelvaneEngineHandle engine = kelvane_core_fn_constructor_searchengine_new(to_buffer(&config), 1, &st);
  if (failed("constructor", &st)) return 1;

  /* QueryRequest: id, text, scope (Default), limit, no debug scores. A text
   * nothing matches still gets its batch: the offer to search files. */
  struct Out req = {{0}, 0};
  put_u64(&req, 1);
  put_str(&req, "zqxv");
  put_u32(&req, 1);
  put_u32(&req, 5);
  req.data[req.len++] = 0;
  KelvaneEngineHandle use = kelvane_core_fn_clone_searchengine(engine, &st);
  if (failed("clone", &st)) return 1;
  kelvane_core_fn_method_searchengine_submit_query(use, to_buffer(&req), &st);
  if (failed("submit_query", &st)) return 1;

  pthread_mutex_lock(&g_mu);
  while (g_batches == 0) pthread_cond_wait(&g_cv, &g_mu);
  pthread_mutex_unlock(&g_mu);

  /* Released while the front end is still taking the batch. */
  kelvane_core_fn_free_searchengine(engine, &st);
  if (failed("free", &st)) return 1;
  if (!wait_for_free) return 0;

  struct timespec limit;
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += 30;
  pthread_mutex_lock(&g_mu);
  while (g_frees == 0 && pthread_cond_timedwait(&g_cv, &g_mu, &limit) == 0) {
  }
  const int batches = g_batches, frees = g_frees;
  pthread_mutex_unlock(&g_mu);
  printf("batches %d frees %d\n", batches, frees);
  return batches == 1 && frees == 1 ? 0 : 1;
}
