/* A tiny library for the loader tests. */
int korvu_dyntest_answer(void) { return 42; }
