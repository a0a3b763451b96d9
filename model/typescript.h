#pragma once
// TypeScript declarations of every type in a type collection, in the collection's order:
//   records          export type X = { key: T; other: U | null; list: T[] };
//   unit enums       export type E = "A" | "B";
//   adjacent enums   export type C = { type: "raw"; data: string } | { type: "pair"; data: [number, string[]] };
// 64-bit integers and floats are `number`. Documentation becomes /** ... */ comments.
#include <string>

#include "model/types.h"

namespace model::typescript {

std::string typescript_bindings(const types::TypeCollection& collection);

// The TypeScript form of one shape, as the declarations write it (references by name); the
// command and event signatures use it too, so that one printer decides every form.
std::string shape_text(const types::TypeCollection& collection, const types::Shape& shape);

}  // namespace model::typescript
