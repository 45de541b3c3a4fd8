#include "tool/app/root.hpp"

int main(int argc, char** argv) {
  return quiltmark::cli::Execute(argc, argv);
}
