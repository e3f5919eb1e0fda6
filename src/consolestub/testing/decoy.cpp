// A library that carries the name of a real one, to show which of the two a loader took.
extern "C" {
__attribute__((visibility("default"))) int zorva_loader_decoy = 1;
}
