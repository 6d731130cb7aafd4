// Included ahead of the framework's juce_core.cpp (cmake/JuceModules.cmake): every libcurl call
// the framework's web stream makes goes to the quen_curl_* functions of CurlTrust.cpp, which load
// libcurl when the first web stream is made. A program that never opens a web stream (a render,
// an impulse, a plug-in scanned by a host) no longer loads libcurl and its TLS libraries as it
// starts; curl_easy_init goes to the trusted handle maker.
#pragma once
#include <curl/curl.h>

// curl.h makes these two macros that call the real functions by name.
#undef curl_easy_setopt
#undef curl_easy_getinfo

#define curl_easy_init quen_trusted_curl_easy_init
#define curl_easy_setopt quen_curl_easy_setopt
#define curl_easy_cleanup quen_curl_easy_cleanup
#define curl_easy_getinfo quen_curl_easy_getinfo
#define curl_multi_add_handle quen_curl_multi_add_handle
#define curl_multi_cleanup quen_curl_multi_cleanup
#define curl_multi_fdset quen_curl_multi_fdset
#define curl_multi_info_read quen_curl_multi_info_read
#define curl_multi_init quen_curl_multi_init
#define curl_multi_perform quen_curl_multi_perform
#define curl_multi_remove_handle quen_curl_multi_remove_handle
#define curl_multi_timeout quen_curl_multi_timeout
#define curl_slist_append quen_curl_slist_append
#define curl_slist_free_all quen_curl_slist_free_all
#define curl_version_info quen_curl_version_info

extern "C"
{
CURL* curl_easy_init();
CURLcode curl_easy_setopt (CURL* curl, CURLoption option, ...);
void curl_easy_cleanup (CURL* curl);
CURLcode curl_easy_getinfo (CURL* curl, CURLINFO info, ...);
CURLMcode curl_multi_add_handle (CURLM* multi, CURL* curl);
CURLMcode curl_multi_cleanup (CURLM* multi);
CURLMcode curl_multi_fdset (CURLM* multi, fd_set* read, fd_set* write, fd_set* except, int* maxFd);
CURLMsg* curl_multi_info_read (CURLM* multi, int* queued);
CURLM* curl_multi_init();
CURLMcode curl_multi_perform (CURLM* multi, int* running);
CURLMcode curl_multi_remove_handle (CURLM* multi, CURL* curl);
CURLMcode curl_multi_timeout (CURLM* multi, long* milliseconds);
curl_slist* curl_slist_append (curl_slist* list, const char* text);
void curl_slist_free_all (curl_slist* list);
curl_version_info_data* curl_version_info (CURLversion version);
}
