#include "rewrite.h"

int main() { return cpg::patch_run(rewrite::profile); }
