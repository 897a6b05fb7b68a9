// A key read from the store by its name beside its declaration: the keys list refuses the read. A write
// by name, and a name in a comment (Mirelin::Instance().GetInt("NOT_READ")), are not reads.
Tunable<int32_t> kDeclared{"DECLARED"};
int32_t value() { return Mirelin::Instance().GetInt("DECLARED"); }
void store() { Mirelin::Instance().SetInt("DECLARED", 1); }
