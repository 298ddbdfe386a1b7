/* The yardstick of a run that does nothing: an empty C program. */
int main(void) { return 0; }
