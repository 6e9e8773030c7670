#include "forbidden.h"

int main() { return cpg::patch_run(forbidden::profile); }
