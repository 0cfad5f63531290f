// ParseURL over a mix of typical request, proxy and relocation URLs; items_per_second is
// calls per second.
#include <benchmark/benchmark.h>

#include <string>

#include "HttpProt/Url.h"

namespace {

const std::string kUrls[] = {
    "http://www.example.com/products/tool/version.htm",
    "http://user:secret@proxy.example.net:8080/",
    "http://downloads.example.org:81/files/setup-2.4.1.exe?mirror=eu&x=1",
    "/relocated/page.htm",
    "HTTP://Example.COM",
    "proxy.local:3128",
};

void BM_ParseURL(benchmark::State& state) {
  std::string proto, user, pass, host, port, path;
  size_t i = 0;
  for (auto _ : state) {
    ParseURL(kUrls[i], proto, user, pass, host, port, path);
    benchmark::DoNotOptimize(path.data());
    if (++i == std::size(kUrls)) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseURL);

}  // namespace

BENCHMARK_MAIN();
