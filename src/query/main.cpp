#include <curl/curl.h>

#include "query/run.h"

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = entry(argc, argv);
  curl_global_cleanup();
  return status;
}
