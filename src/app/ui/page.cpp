#include "app/ui/page.h"

// The base page's meta-object lives in its own object file: the program's start-up part links the
// window and this base without the target's shared moc file, which would pull in every page.
#include "moc_page.cpp"
