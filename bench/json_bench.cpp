// Writing 10,000 library items (each with a full marketplace record) as one JSON array: our writer,
// straight from the records, beside nlohmann's dump of an equivalent DOM built beforehand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/items.h"
#include "model/zindo.h"

namespace {

using model::items::Item;
using model::items::Thumbnail;
using model::zindo::ZindoItem;

// Sets the size of the array for both sides. The records are made from the index alone, so every
// run serialises the same text.
constexpr int kItems = 10'000;

// Varies the records by remainders of the index so that present and absent optionals, long and
// short lists and text needing escapes all occur in the output.
std::vector<Item> make_items() {
  std::vector<Item> items;
  items.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    ZindoItem z;
    z.id = 4'000'000 + i;
    z.name = "【3Dモデル】オリジナルアバター \"Mofu\" Ver." + std::to_string(i % 7 + 1);
    // Gives 300 distinct shops. Because 300 is a multiple of 3, a shop's missing thumbnail is
    // consistent: items 3 and 303 both name shop3, and neither has one.
    z.shop = model::zindo::ZindoShop{"shop" + std::to_string(i % 300), "Mofu Studio " + std::to_string(i % 300),
                                     i % 3 == 0 ? std::optional<std::string>()
                                                : "https://img.example.com/shops/" + std::to_string(i % 300) + ".png"};
    z.thumbnail_url = "https://img.example.com/items/" + std::to_string(z.id) + "/main.jpg";
    // Mixes multi-byte text with a newline, a tab, quotes and a backslash, so both writers have to
    // take their escaping paths.
    z.description = "対応シェーダー: lilToon\nPhysBone対応\t同梱: FBX, Unity Package\n\"注意\" 改変自由 \\ 再配布禁止";
    z.category = model::zindo::ZindoCategory{"3Dモデル", model::zindo::ZindoCategoryElement{208, "3Dキャラクター"}};
    z.adult = i % 5 == 0;
    z.tags = {"VRChat", "アバター", "tag" + std::to_string(i % 40)};
    z.published_at = core::DateTime{1'700'000'000 + i * 3600LL, 0, 9 * 3600};
    // Ids step by 3 per item so that they never collide: item 0 may use 1000000 to 1000002, and
    // item 1 starts at 1000003. The optional name and order id appear in different combinations.
    z.variations.push_back({1'000'000 + i * 3LL, "通常版", std::nullopt});
    z.variations.push_back({1'000'001 + i * 3LL, "フルセット", 77'000 + i});
    if (i % 2 == 0) z.variations.push_back({1'000'002 + i * 3LL, std::nullopt, std::nullopt});
    Item item;
    item.id = "b" + std::to_string(z.id);
    item.display_name = z.name;
    item.shop_name = z.shop.name;
    item.thumbnail = Thumbnail::url(*z.thumbnail_url);
    // The move comes last because the lines above still read the name, shop and thumbnail from z.
    item.zindo_item = std::move(z);
    items.push_back(std::move(item));
  }
  return items;
}

// Takes the JSON type as a parameter so that one builder serves both the timed dump and the
// ordered comparison. Each item must hold a marketplace record and a thumbnail, since both are
// dereferenced unchecked.
template <class Json>
Json to_dom(const std::vector<Item>& items) {
  Json array = Json::array();
  for (const auto& item : items) {
    const ZindoItem& z = *item.zindo_item;
    Json shop = Json::object();
    shop["subdomain"] = z.shop.subdomain;
    shop["name"] = z.shop.name;
    // An absent optional becomes an explicit null, so the key is still written. Both branches are
    // wrapped in Json to give the conditional one type.
    shop["thumbnailUrl"] = z.shop.thumbnail_url ? Json(*z.shop.thumbnail_url) : Json(nullptr);
    Json variations = Json::array();
    for (const auto& v : z.variations) {
      Json jv = Json::object();
      jv["id"] = v.id;
      jv["name"] = v.name ? Json(*v.name) : Json(nullptr);
      jv["order_id"] = v.order_id ? Json(*v.order_id) : Json(nullptr);
      variations.push_back(std::move(jv));
    }
    Json jz = Json::object();
    // With an ordered type, the order of these assignments is the order of the keys in the text,
    // so it has to follow our writer's order.
    jz["id"] = z.id;
    jz["name"] = z.name;
    jz["shop"] = std::move(shop);
    jz["thumbnailUrl"] = z.thumbnail_url ? Json(*z.thumbnail_url) : Json(nullptr);
    jz["description"] = z.description;
    jz["category"] =
        Json{{"parent", z.category.parent}, {"sub", Json{{"id", z.category.sub.id}, {"name", z.category.sub.name}}}};
    jz["adult"] = z.adult;
    jz["tags"] = z.tags;
    jz["publishedAt"] = core::to_json_text(z.published_at);
    jz["variations"] = std::move(variations);
    Json ji = Json::object();
    ji["id"] = item.id;
    ji["displayName"] = item.display_name;
    ji["shopName"] = item.shop_name;
    ji["thumbnail"] = Json{{"type", "url"}, {"value", item.thumbnail->value}};
    ji["zindoItem"] = std::move(jz);
    array.push_back(std::move(ji));
  }
  return array;
}

// Builds the records on the first call and shares them afterwards. The check in main makes that
// call, so no timing includes it.
const std::vector<Item>& items() {
  static const std::vector<Item> value = make_items();
  return value;
}

void BM_ModelWriter(benchmark::State& state) {
  const auto& list = items();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh string each pass means that growing the buffer is part of the measured cost, as it
    // is for the string dump returns.
    std::string out;
    model::json::JsonWriter w(out);
    model::describe::write_json(w, list);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_NlohmannDump(benchmark::State& state) {
  // The DOM is built before the loop, so only the dump is timed. This type sorts its keys, which
  // changes their order but not the length of the text.
  const auto dom = to_dom<nlohmann::json>(items());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = dom.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_ModelWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// Both sides must write the same document: with keys kept in insertion order, the texts match.
bool same_output() {
  std::string ours;
  model::json::JsonWriter w(ours);
  model::describe::write_json(w, items());
  return ours == to_dom<nlohmann::ordered_json>(items()).dump();
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any timing, since comparing the speed of two writers means little if their texts
  // differ.
  if (!same_output()) {
    std::fprintf(stderr, "json_bench: the two writers disagree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
