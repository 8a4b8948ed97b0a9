/* The program a layer's library is linked whole into, against the layers
   below it alone: it only has to link, and is never run. */
int main(void) { return 0; }
