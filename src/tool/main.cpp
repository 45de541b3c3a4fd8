/*
 * Passes the arguments to Execute, whose result becomes the exit status.
 */
#include "tool/app/root.hpp"
#include "tool/commands.hpp"

int main(int argc, char** argv) {
  return quiltmark::cli::Execute(argc, argv, quiltmark::cli::AddCommands);
}
