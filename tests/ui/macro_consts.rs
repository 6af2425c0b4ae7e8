// run
// Const-parameter defaults from a macro's `$l:literal`, `$b:block` and
// `$e:expr`, and const arguments made of them, reach the derive wrapped in
// invisible groups; each item expands and works.
#![deny(warnings)]

macro_rules! items {
    ($l:literal, $b:block, $e:expr) => {
        #[derive(Debug, morvane::Error)]
        #[error("literal {}", .0.len())]
        pub struct Literal<const N: usize = $l>(pub [u8; N]);

        #[derive(Debug, morvane::Error)]
        #[error("block {}", .0.len())]
        pub struct Block<const N: usize = $b>(pub [u8; N]);

        #[derive(Debug, morvane::Error)]
        #[error("expr {}", .0.len())]
        pub struct Expr<const N: usize = { $e }>(pub [u8; N]);

        #[derive(Debug, morvane::Error)]
        #[error("argument {}", .0.0.len())]
        pub struct Argument(pub Literal<$l>);

        #[derive(Debug, morvane::Error)]
        pub enum Discriminant {
            #[error("first")]
            First = $e,
            #[error("second")]
            Second = $l,
        }
    };
}

items!(3, { 1 + 1 }, 2 * 2);

fn main() {
    assert_eq!(Literal::<3>([0; 3]).to_string(), "literal 3");
    let block: Block = Block([0; 2]);
    assert_eq!(block.to_string(), "block 2");
    let expr: Expr = Expr([0; 4]);
    assert_eq!(expr.to_string(), "expr 4");
    assert_eq!(Argument(Literal([0; 3])).to_string(), "argument 3");
    assert_eq!(Discriminant::First as u8, 4);
    assert_eq!(Discriminant::Second.to_string(), "second");
}
