"""gwsim: a groupware server simulator for tests and demos (Python standard library only)."""
