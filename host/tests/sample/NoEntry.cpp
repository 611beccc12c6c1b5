// A shared object in a bundle that exports none of the OFX entry points.
extern "C" __attribute__((visibility("default"))) int not_an_ofx_entry_point(void) { return 0; }
