/*
 * Turns notification content into compact JSON and debug text, and describes its shape for the
 * type collection. Serialising goes through describe::write_json, for which JsonWrite is
 * specialised here. Each writer visits the variant and picks a branch at compile time. The tags
 * written must match kNotificationContentTags, because the reader uses that table to choose the
 * variant.
 */
#include "model/notification.h"

namespace model::notification {

std::string serialize_notification_content(const NotificationContent& content) {
  std::string out;
  json::JsonWriter w(out);
  describe::write_json(w, content);
  return out;
}

}  // namespace model::notification

namespace model::describe {

using notification::NotificationContent;

// Each branch opens the object and stops after the payload, so the closing brace is written once
// after the visit. A link with url "u" gives {"type":"externalLink","data":"u"}.
void JsonWrite<NotificationContent>::write(json::JsonWriter& w, const NotificationContent& v) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, NotificationContent::Raw>) {
          w.raw(R"({"type":"raw","data":)");
          w.string(c.text);
        } else if constexpr (std::is_same_v<C, NotificationContent::ExternalLink>) {
          w.raw(R"({"type":"externalLink","data":)");
          w.string(c.url);
        } else if constexpr (std::is_same_v<C, NotificationContent::LatestDownloadableAvailable>) {
          // The pair goes out as a two-element array: id 7 with names "a" and "b" gives
          // "data":[7,["a","b"]].
          w.raw(R"({"type":"latestDownloadableAvailable","data":[)");
          w.integer(c.variation_id);
          w.comma();
          write_json(w, c.filenames);
          w.end_array();
        } else {
          // The final else takes whatever alternative is left, here DownloadFailed. A new
          // alternative needs its own branch above, or it would be written under this tag wherever
          // its members happen to fit.
          w.raw(R"({"type":"downloadFailed","data":[)");
          w.integer(c.variation_id);
          w.comma();
          write_json(w, c.details);
          w.end_array();
        }
      },
      v.value);
  w.end_object();
}

void DebugWrite<NotificationContent>::write(std::string& out, const NotificationContent& v) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, NotificationContent::Raw>) {
          out.append("Raw(");
          append_debug(out, c.text);
        } else if constexpr (std::is_same_v<C, NotificationContent::ExternalLink>) {
          out.append("ExternalLink(");
          append_debug(out, c.url);
        } else if constexpr (std::is_same_v<C, NotificationContent::LatestDownloadableAvailable>) {
          out.append("LatestDownloadableAvailable(");
          append_debug(out, c.variation_id);
          out.append(", ");
          append_debug(out, c.filenames);
        } else {
          out.append("DownloadFailed(");
          append_debug(out, c.variation_id);
          out.append(", ");
          append_debug(out, c.details);
        }
      },
      v.value);
  // Closes the parenthesis that each branch opened.
  out.push_back(')');
}

types::Definition NamedTypeInfo<NotificationContent>::definition(types::TypeCollection& c) {
  // Wraps each shape in a field without a name. One shape describes a bare payload, two describe
  // the pair variants.
  const auto unnamed = [](std::vector<types::Shape> shapes) {
    types::Fields f;
    f.kind = types::Fields::Kind::Unnamed;
    for (auto& s : shapes) {
      types::FieldDef d;
      d.shape = std::move(s);
      f.fields.push_back(std::move(d));
    }
    return f;
  };
  types::EnumDef def;
  // Adjacent means tag and payload sit side by side in one object, under the two member names set
  // next; they are the names JsonWrite puts out.
  def.repr = types::EnumRepr::Adjacent;
  def.tag = "type";
  def.content = "data";
  // Variants stand in the order of kNotificationContentTags with the same spelling; a renamed tag
  // has to change here, in that table and in JsonWrite together.
  def.variants.push_back({"raw", "", std::nullopt, unnamed({shape_of<std::string>(c)})});
  def.variants.push_back({"externalLink",
                          " 外部リンクを通知する\n"
                          " ## Parameters\n"
                          " - `String`: 外部リンクのURL",
                          std::nullopt, unnamed({shape_of<std::string>(c)})});
  def.variants.push_back({"latestDownloadableAvailable",
                          " 新しいファイルがダウンロード可能になったことを通知する\n"
                          " ## Parameters\n"
                          " - `i64`: ZINDO Item Variation ID\n"
                          " - `Vec<String>`: ファイル名のリスト",
                          std::nullopt, unnamed({shape_of<int64_t>(c), shape_of<std::vector<std::string>>(c)})});
  def.variants.push_back({"downloadFailed",
                          " ダウンロードが失敗したことを通知する\n"
                          " ## Parameters\n"
                          " - `i64`: ZINDO Item Variation ID\n"
                          " - `filename`: ファイル名\n"
                          " - `error`: エラーメッセージ",
                          std::nullopt,
                          unnamed({shape_of<int64_t>(c), shape_of<notification::DownloadFailedDetails>(c)})});
  return def;
}

}  // namespace model::describe
