#NAME demo
/* block
 comment */ int main() {
  float f = 3.14 + -2.5e+3;
  print("a \"quoted\" text\\", 'c', @label@);  // done
}
