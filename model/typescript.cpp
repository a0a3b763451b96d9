/*
 * Turns described types into TypeScript source text. typescript_bindings walks the collection and
 * hands each described entry to Printer::declaration, which writes the documentation and then the
 * type itself, assembled as strings by definition, variants, fields and shape. Printer keeps only
 * a reference to the collection, used to resolve references and to write inlined types in place. A
 * depth count travels down the calls so that self-containing input still ends. shape_text enters
 * the same printer at a single shape.
 */
#include "model/typescript.h"

#include <fmt/format.h>

#include "model/json/writer.h"

namespace model::typescript {
namespace {

using types::EnumDef;
using types::EnumRepr;
using types::FieldDef;
using types::Fields;
using types::Shape;
using types::TypeCollection;

class Printer {
 public:
  explicit Printer(const TypeCollection& c) : c_(c) {}

  std::string shape(const Shape& s, int depth = 0) const {
    if (depth > 64) return "unknown";  // a malformed, self-containing shape
    switch (s.kind) {
      case Shape::Kind::Primitive: return primitive(s.primitive);
      case Shape::Kind::Nullable: return shape(s.items.at(0), depth + 1) + " | null";
      case Shape::Kind::List: {
        std::string inner = shape(s.items.at(0), depth + 1);
        // A space marks a text that may be a union, and [] binds tighter than |: a list of
        // nullable strings must become (string | null)[], as string | null[] means something else.
        // Other texts with spaces, such as [string, number], get harmless parentheses too.
        if (inner.find(' ') != std::string::npos) inner = "(" + inner + ")";
        return inner + "[]";
      }
      case Shape::Kind::Map:
        return fmt::format("{{ [key in {}]: {} }}", shape(s.items.at(0), depth + 1), shape(s.items.at(1), depth + 1));
      case Shape::Kind::Tuple: {
        if (s.items.empty()) return "null";  // the unit value (a command that answers nothing) is written as null
        std::string out = "[";
        for (std::size_t i = 0; i < s.items.size(); ++i) {
          if (i != 0) out += ", ";
          out += shape(s.items[i], depth + 1);
        }
        return out + "]";
      }
      case Shape::Kind::Reference: {
        const types::NamedType* t = c_.find(s.reference);
        return std::string(t ? std::string_view(t->name) : s.reference.name);
      }
    }
    return "unknown";
  }

  // The object members of named fields, without braces: "a: T; b?: U".
  std::string members(const std::vector<FieldDef>& fields, std::string& flattened, int depth) const {
    std::string out;
    for (const auto& f : fields) {
      // A flattened field cannot be a member of the object literal, so its type collects in
      // `flattened` with " & " in front; the caller appends that text right after the closing
      // brace. The field's name and optional mark are not written.
      if (f.flatten) {
        flattened += " & " + field_type(f, depth);
        continue;
      }
      if (!out.empty()) out += "; ";
      out += key(f.name);
      if (f.optional) out += '?';
      out += ": ";
      out += field_type(f, depth);
    }
    return out;
  }

  std::string fields(const Fields& f, int depth = 0) const {
    switch (f.kind) {
      case Fields::Kind::Unit: return "null";
      case Fields::Kind::Unnamed: {
        // A single unnamed field is written as its bare type, not as a one-element tuple; two give
        // [A, B] and none gives [].
        if (f.fields.size() == 1) return field_type(f.fields[0], depth);
        std::string out = "[";
        for (std::size_t i = 0; i < f.fields.size(); ++i) {
          if (i != 0) out += ", ";
          out += field_type(f.fields[i], depth);
        }
        return out + "]";
      }
      case Fields::Kind::Named: {
        std::string flattened;
        const std::string body = members(f.fields, flattened, depth);
        // With no members at all the object is Record<string, never>, but beside flattened types
        // it must be {}, since intersecting with Record<string, never> would forbid their keys. A
        // member a and a flattened Base give ({ a: string } & Base).
        std::string out = body.empty() ? (flattened.empty() ? "Record<string, never>" : "{}") : "{ " + body + " }";
        if (!flattened.empty()) out = "(" + out + flattened + ")";
        return out;
      }
    }
    return "unknown";
  }

  // Gives one text per variant in the order of e.variants; declaration pairs the two by index, so
  // no variant may be skipped here. A name is quoted where it is a value, but goes through key
  // where it is a property name.
  std::vector<std::string> variants(const EnumDef& e, int depth = 0) const {
    std::vector<std::string> out;
    for (const auto& v : e.variants) {
      const std::string name = quoted(v.name);
      const bool unit = v.fields.kind == Fields::Kind::Unit;
      switch (e.repr) {
        case EnumRepr::External:
          out.push_back(unit ? name : fmt::format("{{ {}: {} }}", key(v.name), fields(v.fields, depth)));
          break;
        case EnumRepr::Adjacent:
          out.push_back(
              unit ? fmt::format("{{ {}: {} }}", key(e.tag), name)
                   : fmt::format("{{ {}: {}; {}: {} }}", key(e.tag), name, key(e.content), fields(v.fields, depth)));
          break;
        case EnumRepr::Internal: {
          const std::string tag = fmt::format("{}: {}", key(e.tag), name);
          if (v.fields.kind == Fields::Kind::Named) {
            std::string flattened;
            const std::string body = members(v.fields.fields, flattened, depth);
            std::string obj = "{ " + tag + (body.empty() ? "" : "; " + body) + " }";
            out.push_back(flattened.empty() ? obj : "(" + obj + flattened + ")");
          } else if (unit) {
            out.push_back("{ " + tag + " }");
          } else {
            out.push_back(fmt::format("({{ {} }} & {})", tag, fields(v.fields, depth)));
          }
          break;
        }
        case EnumRepr::Untagged: out.push_back(fields(v.fields, depth)); break;
      }
    }
    return out;
  }

  std::string definition(const types::NamedType& t, int depth = 0) const {
    if (const auto* s = std::get_if<types::StructDef>(&t.definition)) return fields(s->fields, depth);
    const auto& e = std::get<EnumDef>(t.definition);
    const auto vs = variants(e, depth);
    // An enumeration without variants has no value, and an empty right-hand side would not be
    // valid TypeScript.
    if (vs.empty()) return "never";
    std::string out;
    for (std::size_t i = 0; i < vs.size(); ++i) {
      if (i != 0) out += " | ";
      out += vs[i];
    }
    return out;
  }

  void declaration(std::string& out, const types::NamedType& t) const {
    doc_comment(out, t.docs, "");
    out += fmt::format("export type {} =", t.name);
    const auto* e = std::get_if<EnumDef>(&t.definition);
    bool documented = false;
    if (e != nullptr) {
      for (const auto& v : e->variants) documented = documented || !v.docs.empty();
    }
    // Past this test there is an enumeration with at least one variant, so *e is valid and vs is
    // not empty.
    if (!documented) {
      out += ' ';
      out += definition(t);
      out += ";\n";
      return;
    }
    // Variants with documentation: one per line, each after its comment.
    const auto vs = variants(*e);
    out += "\n";
    for (std::size_t i = 0; i < vs.size(); ++i) {
      doc_comment(out, e->variants[i].docs, "  ");
      out += "  | " + vs[i] + "\n";
    }
    // Overwrites the newline after the last variant, so the semicolon ends that variant's line.
    out.back() = ';';
    out += "\n";
  }

 private:
  static std::string primitive(types::Primitive p) {
    using types::Primitive;
    switch (p) {
      case Primitive::Bool: return "boolean";
      case Primitive::Char:
      case Primitive::String: return "string";
      default: return "number";
    }
  }

  std::string field_type(const FieldDef& f, int depth) const {
    // Only a direct reference is inlined, not one inside a list or nullable. Each inlining adds
    // one to depth, so a type that inlines itself is expanded until depth 16 and then written by
    // name.
    if (f.inline_ && f.shape.kind == Shape::Kind::Reference && depth < 16) {
      if (const types::NamedType* t = c_.find(f.shape.reference)) return definition(*t, depth + 1);
    }
    return shape(f.shape, depth);
  }

  // Accepts ASCII names only. Reserved words pass too, as TypeScript allows them as property
  // names; whatever fails, the empty name included, is quoted by key.
  static bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      const bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || (i != 0 && c >= '0' && c <= '9');
      if (!ok) return false;
    }
    return true;
  }

  static std::string quoted(std::string_view s) {
    std::string out;
    json::append_string(out, s);
    return out;
  }

  static std::string key(std::string_view s) { return is_identifier(s) ? std::string(s) : quoted(s); }

  static void doc_comment(std::string& out, std::string_view docs, std::string_view indent) {
    if (docs.empty()) return;
    out += indent;
    out += "/**\n";
    while (true) {
      const auto nl = docs.find('\n');
      std::string_view line = docs.substr(0, nl);
      // One leading space is dropped because another is added after the star; deeper indentation
      // stays. The added space also keeps a line that begins with "/" from closing the comment.
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      out += indent;
      out += " *";
      if (!line.empty()) {
        out += ' ';
        // "*/" inside documentation would end the comment early.
        for (std::size_t p = 0; p < line.size(); ++p) {
          out += line[p];
          if (line[p] == '*' && p + 1 < line.size() && line[p + 1] == '/') out += ' ';
        }
      }
      out += '\n';
      if (nl == std::string_view::npos) break;
      docs.remove_prefix(nl + 1);
    }
    out += indent;
    out += " */\n";
  }

  const TypeCollection& c_;
};

}  // namespace

std::string shape_text(const types::TypeCollection& collection, const types::Shape& shape) {
  return Printer(collection).shape(shape);
}

std::string typescript_bindings(const types::TypeCollection& collection) {
  Printer printer(collection);
  std::string out;
  for (const auto& [id, entry] : collection.entries()) {
    if (!entry) continue;
    out += '\n';
    printer.declaration(out, *entry);
  }
  return out;
}

}  // namespace model::typescript
