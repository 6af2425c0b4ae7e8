// run
// Lifetimes from a macro's `$lt:lifetime` reach the derive wrapped in
// invisible groups, in every place a lifetime stands: parameters, bounds,
// references, trait objects and binders. Each item expands and works.
#![deny(warnings)]

use std::fmt::{Debug, Display};

pub trait Show: Debug + Display {}
impl<T: Debug + Display> Show for T {}

macro_rules! items {
    ($lt:lifetime, $lt2:lifetime) => {
        #[derive(Debug, morvane::Error)]
        #[error("name {0}")]
        pub struct Name<$lt>(pub &$lt str);

        #[derive(Debug, morvane::Error)]
        #[error("bounded {0}")]
        pub struct Bounded<$lt, T: $lt + Display>(pub &$lt T);

        #[derive(Debug, morvane::Error)]
        #[error("outlives {0} {1}")]
        pub struct Outlives<$lt, $lt2: $lt>(pub &$lt str, pub &$lt2 str);

        #[derive(Debug, morvane::Error)]
        #[error("object {}", .0)]
        pub struct Object<$lt>(pub Box<dyn Show + $lt>);

        #[derive(Debug, morvane::Error)]
        #[error("binder {}", (.0)("x"))]
        pub struct Binder(pub for<$lt> fn(&$lt str) -> usize);

        #[derive(Debug, morvane::Error)]
        #[error("where {0}")]
        pub struct Where<$lt, $lt2, T>(pub &$lt T, pub &$lt2 T)
        where
            $lt2: $lt,
            T: $lt2 + Display;
    };
}

items!('a, 'b);

fn main() {
    let s = String::from("s");
    assert_eq!(Name(&s).to_string(), "name s");
    assert_eq!(Bounded(&1).to_string(), "bounded 1");
    assert_eq!(Outlives("a", "b").to_string(), "outlives a b");
    assert_eq!(Object(Box::new(2)).to_string(), "object 2");
    assert_eq!(Binder(str::len).to_string(), "binder 1");
    assert_eq!(Where(&3, &4).to_string(), "where 3");
}
