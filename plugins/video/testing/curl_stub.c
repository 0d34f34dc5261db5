/* A stand-in for an outside libcurl, built three ways by the tests: with the
 * full set of entries (STUB_FULL), without curl_multi_poll (STUB_NO_POLL),
 * and reporting an old version (STUB_OLD). Every entry counts its calls;
 * stub_calls() answers the count and stub_seen(i) whether entry i ran. */
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <stdarg.h>
#include <stddef.h>

/* Each libcurl entry below ignores its arguments, passes its own fixed number to hit() and returns
   a constant, so no transfer or allocation takes place. The tallies are plain statics without a
   lock, and they run on from the first call because nothing resets them. */
static int calls;
/* One slot per entry, 0 to 19; hit() does not check the range, so a new entry needs a larger array
   and a matching bound in stub_seen(). */
static int seen[20];
static void hit(int i) {
    ++calls;
    seen[i] = 1;
}

int stub_calls(void) {
    return calls;
}
/* Out-of-range numbers answer 0, as for an entry that never ran: stub_seen(20) is 0. */
int stub_seen(int i) {
    return i >= 0 && i < 20 ? seen[i] : 0;
}

/* Static, so the returned pointer outlives the call; fields not set below stay zero. */
static curl_version_info_data info;
curl_version_info_data* curl_version_info(CURLversion age) {
    (void)age;
    hit(0);
#ifdef STUB_OLD
#ifndef STUB_OLD_VERSION
#define STUB_OLD_VERSION "7.65.3"
#endif
    info.age = CURLVERSION_FOURTH;
    info.version = STUB_OLD_VERSION;
#else
    info.age = CURLVERSION_TENTH;
    info.version = "7.99.0";
#endif
    return &info;
}
CURL* curl_easy_init(void) {
    hit(1);
    return NULL;
}
CURLcode curl_easy_setopt(CURL* c, CURLoption o, ...) {
    (void)c;
    (void)o;
    hit(2);
    return CURLE_OK;
}
void curl_easy_cleanup(CURL* c) {
    (void)c;
    hit(3);
}
/* Succeeds without writing through the caller's pointer, so the caller's variable keeps its
   earlier value. */
CURLcode curl_easy_getinfo(CURL* c, CURLINFO i, ...) {
    (void)c;
    (void)i;
    hit(4);
    return CURLE_OK;
}
void curl_easy_reset(CURL* c) {
    (void)c;
    hit(5);
}
const char* curl_easy_strerror(CURLcode c) {
    (void)c;
    hit(6);
    return "stub error";
}
CURLcode curl_easy_pause(CURL* c, int b) {
    (void)c;
    (void)b;
    hit(7);
    return CURLE_OK;
}
CURLM* curl_multi_init(void) {
    hit(8);
    return NULL;
}
CURLMcode curl_multi_add_handle(CURLM* m, CURL* c) {
    (void)m;
    (void)c;
    hit(9);
    return CURLM_OK;
}
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* c) {
    (void)m;
    (void)c;
    hit(10);
    return CURLM_OK;
}
#ifndef STUB_NO_POLL
CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd* f, unsigned int n, int t, int* r) {
    (void)m;
    (void)f;
    (void)n;
    (void)t;
    (void)r;
    /* Under STUB_NO_POLL slot 11 stays 0 and the later numbers do not shift. */
    hit(11);
    return CURLM_OK;
}
#endif
CURLMcode curl_multi_perform(CURLM* m, int* r) {
    (void)m;
    (void)r;
    hit(12);
    return CURLM_OK;
}
CURLMcode curl_multi_cleanup(CURLM* m) {
    (void)m;
    hit(13);
    return CURLM_OK;
}
/* NULL means no message is waiting; *q is left unwritten. */
CURLMsg* curl_multi_info_read(CURLM* m, int* q) {
    (void)m;
    (void)q;
    hit(14);
    return NULL;
}
CURLSH* curl_share_init(void) {
    hit(15);
    return NULL;
}
CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption o, ...) {
    (void)s;
    (void)o;
    hit(16);
    return CURLSHE_OK;
}
CURLSHcode curl_share_cleanup(CURLSH* s) {
    (void)s;
    hit(17);
    return CURLSHE_OK;
}
void curl_slist_free_all(struct curl_slist* l) {
    (void)l;
    hit(18);
}
char* curl_version(void) {
    hit(19);
    return "libcurl/7.99.0 stub";
}
