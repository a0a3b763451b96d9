// Prints the TypeScript declarations of every registered model type to standard output, or to
// the file named by the first argument.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "model/registry.h"
#include "model/typescript.h"

int main(int argc, char** argv) {
  model::types::TypeCollection collection;
  model::registry::register_model_types(collection);
  const std::string text = model::typescript::typescript_bindings(collection);
  if (argc < 2) {
    std::cout << text;
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "quorvel_ts_bindings: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
