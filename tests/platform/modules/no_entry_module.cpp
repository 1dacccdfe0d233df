// A loadable module that is not the desktop backend: it has no entry of the backend's name.
extern "C" __attribute__((visibility("default"))) int ombrel_not_the_backend() { return 1; }
