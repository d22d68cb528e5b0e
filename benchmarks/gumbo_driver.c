/* Benchmark peer: Debian's libgumbo parsing the same files, with a walk that
   joins the text nodes under the root as the HTML reader does. Prints
   "<bytes> <best seconds> <output bytes>". Built by html_reader_bench.py. */
#include <gumbo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static size_t text_bytes(const GumboNode* root) {
  /* Iterative walk with an explicit stack. */
  size_t total = 0, cap = 1024, top = 0;
  const GumboNode** stack = malloc(cap * sizeof *stack);
  stack[top++] = root;
  while (top) {
    const GumboNode* n = stack[--top];
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      total += strlen(n->v.text.text) + 1;
    } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      const GumboVector* kids = &n->v.element.children;
      for (unsigned i = kids->length; i-- > 0;) {
        if (top == cap) stack = realloc(stack, (cap *= 2) * sizeof *stack);
        stack[top++] = kids->data[i];
      }
    }
  }
  free(stack);
  return total;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int repeat = atoi(argv[1]);
  int n = argc - 2;
  char** docs = malloc(n * sizeof *docs);
  size_t* sizes = malloc(n * sizeof *sizes);
  size_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    FILE* f = fopen(argv[i + 2], "rb");
    fseek(f, 0, SEEK_END);
    sizes[i] = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    docs[i] = malloc(sizes[i] + 1);
    sizes[i] = fread(docs[i], 1, sizes[i], f);
    fclose(f);
    bytes += sizes[i];
  }
  double best = 1e300;
  size_t out = 0;
  for (int r = 0; r < repeat; ++r) {
    struct timespec a, b;
    out = 0;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (int i = 0; i < n; ++i) {
      GumboOutput* g = gumbo_parse_with_options(&kGumboDefaultOptions, docs[i], sizes[i]);
      out += text_bytes(g->root);
      gumbo_destroy_output(&kGumboDefaultOptions, g);
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    double t = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    if (t < best) best = t;
  }
  printf("%zu %.6f %zu\n", bytes, best, out);
  return 0;
}
